#pragma once

// The record of every map file the application installed on a device or card, per storage, with
// the file's size and a hash of its first bytes, so that later it knows which map files on a
// storage are its own to replace or remove. One JSON file, "installed-maps.json", in the library
// folder; storages keep a copy of their own entries in the same form.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

namespace fq {

struct InstalledMap
{
    QString storageKey; // "unit:…", "volume:…" or "path:…"; compared exactly
    QString fileName;   // compared ignoring case
    quint64 size = 0;
    QString headHash; // SHA-256 of the first 65,536 bytes, lower-case hex
    QString sourceName;
    QDateTime installedAt; // whole seconds, UTC

    friend bool operator==(const InstalledMap &, const InstalledMap &) = default;
};

// The error of a save: what failed, in the system's words.
struct LedgerSaveError
{
    QString message;
    QString description() const { return message; }
};

class InstalledMapsLedger
{
public:
    static constexpr qint64 headBytes = 65536;
    static QString fileName() { return QStringLiteral("installed-maps.json"); }

    // The one ledger of that file in this process: every caller shares its entries and its lock,
    // so two handles never overwrite each other's records.
    static std::shared_ptr<InstalledMapsLedger> open(const QString &path);
    // "installed-maps.json" in the library folder.
    static std::shared_ptr<InstalledMapsLedger> openInLibraryFolder(const QString &libraryFolder);

    QString path() const { return m_path; }
    QList<InstalledMap> entries(const QString &storageKey) const;
    QList<InstalledMap> allEntries() const;
    // Replaces any entry of the same storage and file name (any case), appends, saves. On a
    // failed save the entries in memory keep the change.
    std::optional<LedgerSaveError> record(const InstalledMap &map);
    // Removes the storage's entries of that file name and saves, also when none was listed.
    std::optional<LedgerSaveError> forget(const QString &fileName, const QString &storageKey);

    static QString headHash(const QByteArray &bytes);

    // The shared JSON form: an array of objects with sorted keys, indented, dates as
    // "yyyy-MM-ddTHH:mm:ssZ". Decoding is strict: anything malformed gives nothing.
    static QByteArray encode(const QList<InstalledMap> &maps);
    static std::optional<QList<InstalledMap>> decode(const QByteArray &json);

private:
    explicit InstalledMapsLedger(QString path);
    void load();
    std::optional<LedgerSaveError> save();

    QString m_path;
    mutable QMutex m_lock;
    QList<InstalledMap> m_maps;
};

} // namespace fq
