#include "library/sqlitedatabase.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include <utility>

namespace fq {

SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_statement(std::exchange(other.m_statement, nullptr)),
      m_failed(other.m_failed)
{
}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_failed = other.m_failed;
    }
    return *this;
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bind(int index, double value)
{
    sqlite3_bind_double(m_statement, index, value);
}

void SqliteStatement::bind(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

namespace {

void bindBlob(sqlite3_stmt *statement, int index, const QByteArray &value, sqlite3_destructor_type lifetime)
{
    // A zero-length blob must stay a blob, not become NULL: bind a non-null pointer.
    static const char empty = 0;
    sqlite3_bind_blob64(statement, index, value.isEmpty() ? &empty : value.constData(),
                        sqlite3_uint64(value.size()), lifetime);
}

} // namespace

void SqliteStatement::bind(int index, const QByteArray &value)
{
    bindBlob(m_statement, index, value, SQLITE_TRANSIENT);
}

void SqliteStatement::bindUncopied(int index, const QByteArray &value)
{
    bindBlob(m_statement, index, value, SQLITE_STATIC);
}

void SqliteStatement::bind(int index, const std::optional<double> &value)
{
    value ? bind(index, *value) : bindNull(index);
}

void SqliteStatement::bind(int index, const std::optional<QString> &value)
{
    value ? bind(index, *value) : bindNull(index);
}

void SqliteStatement::bind(int index, const std::optional<QByteArray> &value)
{
    value ? bind(index, *value) : bindNull(index);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

bool SqliteStatement::next()
{
    if (!m_statement) {
        m_failed = true;
        return false;
    }
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    m_failed = rc != SQLITE_DONE;
    return false;
}

bool SqliteStatement::run()
{
    while (next()) {
    }
    const bool ok = !m_failed;
    reset();
    return ok;
}

void SqliteStatement::reset()
{
    if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    m_failed = false;
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

QByteArray SqliteStatement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

std::optional<double> SqliteStatement::optionalReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    const double value = real(column);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QString> SqliteStatement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<QByteArray> SqliteStatement::optionalBlob(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return blob(column);
}

namespace {

bool holdsBytes(const QString &path)
{
    return QFileInfo(path).size() > 0;
}

// How a database that must not be written is opened. Reading a database in write-ahead-log mode
// needs the log's index beside it: SQLite uses the one there (read-only, if need be) or makes
// one. Where none is there and none can be made (a folder the user may not write, a read-only
// disk), the file is opened as immutable, which needs neither; that is exact only while no log
// or journal holds changes the file lacks, so such a database is not opened at all rather than
// shown without them.
enum class ReadOnlyWay { plain, immutable, pendingChanges };

ReadOnlyWay readOnlyWay(const QString &path, QString *pending)
{
    if (QFileInfo::exists(path + QStringLiteral("-shm")))
        return ReadOnlyWay::plain;
    const QString folder = QFileInfo(path).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
        return ReadOnlyWay::plain;
    for (const char *suffix : {"-wal", "-journal"}) {
        if (holdsBytes(path + QLatin1String(suffix))) {
            *pending = path + QLatin1String(suffix);
            return ReadOnlyWay::pendingChanges;
        }
    }
    return ReadOnlyWay::immutable;
}

} // namespace

SqliteDatabase::~SqliteDatabase()
{
    close();
}

bool SqliteDatabase::open(const QString &path, Mode mode)
{
    close();
    m_openError.clear();
    m_openErrorCode = 0;
    m_openSystemError = 0;
    int flags = (mode == Mode::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                SQLITE_OPEN_NOMUTEX;
    QByteArray name = path.toUtf8();
    if (mode == Mode::readOnly && path != QLatin1String(":memory:")) {
        QString pending;
        switch (readOnlyWay(path, &pending)) {
        case ReadOnlyWay::plain:
            break;
        case ReadOnlyWay::immutable:
            name = "file:" + QUrl::toPercentEncoding(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), "/") +
                   "?immutable=1";
            flags |= SQLITE_OPEN_URI;
            break;
        case ReadOnlyWay::pendingChanges:
            m_openErrorCode = SQLITE_CANTOPEN;
            m_openError = QCoreApplication::translate(
                              "fq::SqliteDatabase",
                              "The file “%1” beside it holds changes that can only be read where its folder "
                              "may be written.")
                              .arg(pending);
            return false;
        }
    }
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        m_openErrorCode = m_db ? sqlite3_extended_errcode(m_db) : rc;
        m_openSystemError = m_db ? sqlite3_system_errno(m_db) : 0;
        m_openError = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Another connection (a backup tool, say) may hold a lock for a moment; wait rather than fail.
    sqlite3_busy_timeout(m_db, 5000);
    return true;
}

void SqliteDatabase::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool SqliteDatabase::execute(const char *sql)
{
    if (!m_db)
        return false;
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteStatement SqliteDatabase::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return {};
    }
    return SqliteStatement(m_db, statement);
}

QString SqliteDatabase::errorMessage() const
{
    if (!m_db)
        return m_openError;
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

int SqliteDatabase::errorCode() const
{
    if (!m_db)
        return m_openErrorCode;
    return sqlite3_extended_errcode(m_db);
}

bool SqliteDatabase::failedForFullDisk() const
{
    const int code = errorCode() & 0xff;
    if (code == SQLITE_FULL)
        return true;
    // The errno is kept only with errors of the file system.
    if (code != SQLITE_IOERR && code != SQLITE_CANTOPEN)
        return false;
    const int system = m_db ? sqlite3_system_errno(m_db) : m_openSystemError;
    return system == ENOSPC || system == EDQUOT;
}

QString SqliteDatabase::failureReason() const
{
    if (failedForFullDisk())
        return QCoreApplication::translate("fq::SqliteDatabase", "The disk is full.");
    return errorMessage();
}

bool SqliteDatabase::copyTo(const QString &destination, QString *error)
{
    const QByteArray target = destination.toUtf8();
    auto removeTarget = [&] {
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            ::remove(QByteArray(target + suffix).constData());
    };
    if (!m_db) {
        *error = errorMessage();
        return false;
    }
    if (::access(target.constData(), F_OK) == 0) {
        *error = QStringLiteral("The file \u201c%1\u201d exists already.").arg(destination);
        return false;
    }
    sqlite3 *copy = nullptr;
    int rc = sqlite3_open_v2(target.constData(), &copy,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    QString failure;
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(copy, 1);
        // A copy that survives a power cut once it is renamed into place.
        sqlite3_exec(copy, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        if (sqlite3_backup *backup = sqlite3_backup_init(copy, "main", m_db, "main")) {
            do {
                rc = sqlite3_backup_step(backup, -1);
            } while (rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_OK);
            sqlite3_backup_finish(backup);
            rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
        } else {
            rc = sqlite3_extended_errcode(copy);
        }
        if (rc != SQLITE_OK)
            failure = QString::fromUtf8(sqlite3_errstr(rc));
    } else {
        failure = copy ? QString::fromUtf8(sqlite3_errmsg(copy)) : QString::fromUtf8(sqlite3_errstr(rc));
    }
    if (sqlite3_close(copy) != SQLITE_OK) {
        if (failure.isEmpty())
            failure = QString::fromUtf8(sqlite3_errmsg(copy));
        sqlite3_close_v2(copy);
    }
    if (!failure.isEmpty()) {
        removeTarget();
        *error = failure;
        return false;
    }
    return true;
}

QString SqliteDatabase::quickCheck()
{
    SqliteStatement check = prepare("PRAGMA quick_check");
    QStringList problems;
    while (check.next()) {
        const QString line = check.text(0);
        if (line != QLatin1String("ok"))
            problems.append(line);
    }
    if (!check.isValid() || check.failed())
        problems.append(errorMessage());
    return problems.join(QLatin1Char('\n'));
}

void SqliteDatabase::setCheckpointOnClose(bool enabled)
{
    if (m_db)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, enabled ? 0 : 1, nullptr);
}

} // namespace fq
