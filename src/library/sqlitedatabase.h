#pragma once

// A thin layer over the SQLite C API. Statements are prepared from constant SQL text only and every
// value travels as a bound parameter, so nothing that comes from outside (a name, a path, a
// persistent identifier) can change what a statement does.

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace fq {

class SqliteStatement
{
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3 *db, sqlite3_stmt *statement) : m_db(db), m_statement(statement) {}
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;
    ~SqliteStatement();

    bool isValid() const { return m_statement != nullptr; }

    // Parameters are numbered from 1, as in SQLite.
    void bind(int index, qint64 value);
    void bind(int index, double value);
    void bind(int index, const QString &value);
    void bind(int index, const QByteArray &value);
    void bind(int index, const std::optional<double> &value);
    void bind(int index, const std::optional<QString> &value);
    void bind(int index, const std::optional<QByteArray> &value);
    // Binds the bytes without copying them: for blobs of many megabytes (a long track's
    // points). They must stay alive and unchanged until run() or reset(), which drop the binding.
    void bindUncopied(int index, const QByteArray &value);
    void bindNull(int index);

    // One step: true while a row is available. A finished statement or an error gives false;
    // failed() tells them apart.
    bool next();
    // Runs the statement to its end and resets it for the next use; false on an error.
    bool run();
    void reset();
    bool failed() const { return m_failed; }

    // Columns are numbered from 0.
    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    // NULL, and an infinity that an earlier build may have stored, read as absent.
    std::optional<double> optionalReal(int column) const;
    std::optional<QString> optionalText(int column) const;
    std::optional<QByteArray> optionalBlob(int column) const;

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    bool m_failed = false;
};

class SqliteDatabase
{
public:
    SqliteDatabase() = default;
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;
    ~SqliteDatabase();

    enum class Mode {
        readWriteCreate, // the file is created when missing
        readOnly,        // the file must exist; nothing is ever written to it
    };

    // ":memory:" opens a private in-memory database. Read-only also opens a database in a folder
    // or on a disk nobody may write, where its log's index cannot be made; such a database whose
    // log or journal still holds changes is not opened (errorMessage() says why).

    bool open(const QString &path, Mode mode = Mode::readWriteCreate);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3 *handle() const { return m_db; }

    // Runs constant SQL text (schema statements, pragmas, transaction control).
    bool execute(const char *sql);
    // Prepares constant SQL text; an invalid statement on error (see errorMessage()).
    SqliteStatement prepare(const char *sql);
    QString errorMessage() const;
    // The extended result code of the last failed call (0 when none).
    int errorCode() const;
    // Whether the last failure came of a full disk (or a full quota). The store engine reports
    // some of those as a plain "disk I/O error": one met while sizing a log's index, say.
    bool failedForFullDisk() const;
    // The last failure in words the user can act on where there are such words ("The disk is
    // full."), the store engine's own message otherwise.
    QString failureReason() const;

    // Copies the whole database, as one consistent snapshot that includes what is still in its
    // write-ahead log, into a new file at `destination` (which must not exist). A failed copy
    // removes what it wrote. *error is set on failure.
    bool copyTo(const QString &destination, QString *error);
    // The store engine's quick structural check: empty when the database is sound, else what is
    // wrong with it.
    QString quickCheck();
    // Whether closing this connection may fold the write-ahead log into the main file. Off keeps
    // a file that has not been accepted exactly as it was found.
    void setCheckpointOnClose(bool enabled);

private:
    sqlite3 *m_db = nullptr;
    QString m_openError;
    int m_openErrorCode = 0;
    int m_openSystemError = 0; // errno behind a failed open
};

} // namespace fq
