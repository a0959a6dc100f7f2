#pragma once

// The optional service keys (OpenRouteService for routing, MapTiler for topographic tiles and
// terrain) live in one small JSON file, "api-keys.json", in the data folder. The file and its
// folder are owner-only from the moment they exist (0600 / 0700), and nothing here ever logs or
// shows a key: only whether one is set.

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace fq {

class KeychainBackend;

enum class APIKeyKind { openRouteService, mapTiler };

// The file member of a kind: "ors_api_key", "maptiler_api_key".
QString apiKeyFileKey(APIKeyKind kind);
// Every kind, in declared order.
QList<APIKeyKind> allAPIKeyKinds();

class APIKeyFile
{
public:
    // The file of the data folder in force (<data folder>/com.fernquarry.app/api-keys.json).
    static APIKeyFile &shared();
    static QString defaultPath();

    explicit APIKeyFile(QString path);
    APIKeyFile(const APIKeyFile &) = delete;
    APIKeyFile &operator=(const APIKeyFile &) = delete;

    QString path() const { return m_path; }

    // The key trimmed of white space; empty when the file or the member is missing or the file is
    // not a JSON object of strings. Never fails, never logs.
    QString key(APIKeyKind kind);
    bool hasKey(APIKeyKind kind) { return !key(kind).isEmpty(); }
    // Stores the value as given; false (and an error line without the key) when saving fails.
    bool setKey(APIKeyKind kind, const QString &value);
    // Removes the member; the file is written only when there was one to remove.
    void removeKey(APIKeyKind kind);

    using KeyReader = std::function<std::optional<QString>(const QString &account)>;
    using KeyDeleter = std::function<void(const QString &account)>;
    // Moves keys an earlier version kept in the desktop keychain into the file, once: after a
    // successful save the marker "_migratedFromKeychain" stops every later run before it touches
    // the keychain, and only then are the keychain items deleted.
    void migrateFromKeychain(const QStringList &keyNames, const KeyReader &reader, const KeyDeleter &deleter);

    static constexpr char migratedMarker[] = "_migratedFromKeychain";

private:
    QMap<QString, QString> load() const;          // caller holds m_lock
    bool save(const QMap<QString, QString> &map); // caller holds m_lock

    QString m_path;
    QMutex m_lock;
};

// The keychain items of earlier versions: generic passwords of the service "com.fernquarry.app",
// one per key member. Text that is empty or not UTF-8 reads as none.
std::optional<QString> keychainReadServiceKey(KeychainBackend &backend, const QString &account);
void keychainDelete(KeychainBackend &backend, const QString &account);
inline constexpr char keychainService[] = "com.fernquarry.app";

} // namespace fq
