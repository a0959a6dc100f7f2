/*
 * Checks how API keys are read from and saved to a private JSON file, and how keys left in the
 * keychain are moved into it. The file tests use real files in temporary folders, so permissions
 * and failed saves are those of the file system, while fakes stand in for the keychain and record
 * what is asked of them. The move depends on its order: read the keys the file lacks, save the
 * file with a marker, and only then delete from the keychain, which otherwise still holds the only
 * copy. Once the marker is saved, later moves leave the keychain alone.
 */
#include "platform/applogfile.h"
#include "platform/keychainbackend.h"
#include "preferences/apikeyfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace fq;

namespace {

// Returns 0 when the file cannot be examined, which matches none of the modes expected below, so a
// missing file fails the check.
mode_t permissions(const QString &path)
{
    // The word struct is needed because stat also names the function, and the empty braces zero
    // the fields.
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type bits: a regular file with mode 0100600 gives 0600.
    return st.st_mode & 0777;
}

// Replaces the content of an existing file but leaves its mode as it was. A failed ASSERT returns
// from this helper only, so the calling test carries on. The bytes are flushed when f closes at
// the end.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file, broken JSON or a top level that is not an object all give an empty object, so
// the callers' lookups fail as ordinary checks.
QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A keychain that records what the key move asked of it.
struct FakeKeychain
{
    // Keyed by account name, which is also the member name in the JSON file.
    QMap<QString, QString> items;
    QStringList reads, deletes;
    // The function returned refers to this object, so the fake must outlive it.
    APIKeyFile::KeyReader reader()
    {
        return [this](const QString &account) -> std::optional<QString> {
            // Noted before the lookup, so asking for an account that does not exist counts as a
            // read too.
            reads << account;
            // A missing item is nullopt, distinct from an item that holds empty text; the move
            // tests use both.
            if (!items.contains(account))
                return std::nullopt;
            return items.value(account);
        };
    }
    APIKeyFile::KeyDeleter deleter()
    {
        // Only records the request; the item stays in items.
        return [this](const QString &account) { deletes << account; };
    }
};

// The order counts: recorded reads and deletes are compared with this list as sequences.
const QStringList keyNames{"ors_api_key", "maptiler_api_key"};

} // namespace

TEST(APIKeyFile, ReadsKeysFromWhatIsStored)
{
    struct Case
    {
        const char *content; // nullptr: no file
        QString ors, maptiler;
    };
    // In these raw strings \n is a JSON escape, so the second case stores a space, abc and a
    // newline, and the key must come back trimmed to abc.
    const Case cases[] = {
        {nullptr, "", ""},
        {R"({"ors_api_key":" abc\n"})", "abc", ""},
        {R"({"maptiler_api_key":"m1","ors_api_key":"o1","other":"x"})", "o1", "m1"},
        {R"({"ors_api_key":"o1","maptiler_api_key":12})", "", ""}, // not all strings: empty map
        {R"(["ors_api_key"])", "", ""},
        {"not json", "", ""},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("api-keys.json");
        if (c.content)
            writeFile(path, c.content);
        APIKeyFile file(path);
        EXPECT_EQ(file.key(APIKeyKind::openRouteService), c.ors) << (c.content ? c.content : "(none)");
        EXPECT_EQ(file.key(APIKeyKind::mapTiler), c.maptiler) << (c.content ? c.content : "(none)");
    }
}

TEST(APIKeyFile, SavesOwnerOnlyInANewPrivateFolderAndKeepsUnknownMembers)
{
    QTemporaryDir dir;
    // Neither data nor the folder inside it exists yet, so saving has to create both, each with
    // mode 0700.
    const QString folder = dir.filePath("data/com.fernquarry.app");
    const QString path = folder + "/api-keys.json";
    APIKeyFile file(path);
    ASSERT_TRUE(file.setKey(APIKeyKind::mapTiler, "tiles-key"));
    EXPECT_EQ(permissions(path), 0600u);
    EXPECT_EQ(permissions(folder), 0700u);
    EXPECT_EQ(permissions(dir.filePath("data")), 0700u);

    // A wider file written by someone else is narrowed again, and members we do not know survive.
    writeFile(path, R"({"maptiler_api_key":"tiles-key","future":"kept"})");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_TRUE(file.setKey(APIKeyKind::openRouteService, "route-key"));
    EXPECT_EQ(permissions(path), 0600u);
    const QJsonObject json = readJson(path);
    EXPECT_EQ(json.value("future").toString(), "kept");
    EXPECT_EQ(json.value("ors_api_key").toString(), "route-key");
    // Compact JSON on one line.
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains('\n'));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

// Removing a key that is not there must neither create a file nor rewrite an existing one.
TEST(APIKeyFile, RemovingAnAbsentKeyDoesNotWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("api-keys.json");
    APIKeyFile file(path);
    file.removeKey(APIKeyKind::openRouteService);
    EXPECT_FALSE(QFileInfo::exists(path));

    ASSERT_TRUE(file.setKey(APIKeyKind::mapTiler, "m"));
    // The time alone could miss a quick rewrite within the file system's resolution. The mode is
    // the second witness: a save leaves 0600, so finding 0400 afterwards shows the file was not
    // replaced.
    const QDateTime before = QFileInfo(path).lastModified();
    ::chmod(QFile::encodeName(path).constData(), 0400); // any write would have to replace it
    file.removeKey(APIKeyKind::openRouteService);
    EXPECT_EQ(QFileInfo(path).lastModified(), before);
    EXPECT_EQ(permissions(path), 0400u);
    // This key does exist, so its removal has to take effect although the file is still at 0400.
    file.removeKey(APIKeyKind::mapTiler);
    EXPECT_EQ(file.key(APIKeyKind::mapTiler), "");
}

TEST(APIKeyFile, KeychainMoveRunsOnceAndDeletesOnlyAfterSaving)
{
    struct Case
    {
        const char *name;
        const char *before; // file content, nullptr for none
        QMap<QString, QString> keychain;
        // The calls expected on the keychain, in order.
        QStringList reads, deletes;
        QString ors, maptiler;
    };
    // The marker counts by being there, whatever its value: with "0" the keychain's o is neither
    // copied nor deleted. Keys already in the file win, so fo stays, nothing is read, and both
    // accounts are still deleted. An empty item is read but neither copied nor deleted.
    const Case cases[] = {
        {"fresh, both in keychain",
         nullptr,
         {{"ors_api_key", "o"}, {"maptiler_api_key", "m"}},
         keyNames,
         keyNames,
         "o",
         "m"},
        {"already moved", R"({"_migratedFromKeychain":"0"})", {{"ors_api_key", "o"}}, {}, {}, "", ""},
        {"both already in file",
         R"({"ors_api_key":"fo","maptiler_api_key":"fm"})",
         {{"ors_api_key", "o"}},
         {},
         keyNames,
         "fo",
         "fm"},
        {"empty keychain text is not copied",
         nullptr,
         {{"ors_api_key", ""}, {"maptiler_api_key", "m"}},
         keyNames,
         {"maptiler_api_key"},
         "",
         "m"},
        {"no keychain at all", nullptr, {}, keyNames, {}, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("api-keys.json");
        if (c.before)
            writeFile(path, c.before);
        APIKeyFile file(path);
        FakeKeychain keychain;
        keychain.items = c.keychain;
        file.migrateFromKeychain(keyNames, keychain.reader(), keychain.deleter());
        EXPECT_EQ(keychain.reads, c.reads);
        EXPECT_EQ(keychain.deletes, c.deletes);
        EXPECT_EQ(file.key(APIKeyKind::openRouteService), c.ors);
        EXPECT_EQ(file.key(APIKeyKind::mapTiler), c.maptiler);
        // The marker is written even when the keychain had nothing to give, or each launch would
        // ask again.
        EXPECT_TRUE(readJson(path).contains("_migratedFromKeychain"));

        // A second launch touches the keychain no more.
        FakeKeychain again;
        // The same items are offered again, so it is the marker and not an empty keychain that
        // keeps both lists empty.
        again.items = c.keychain;
        file.migrateFromKeychain(keyNames, again.reader(), again.deleter());
        EXPECT_TRUE(again.reads.isEmpty());
        EXPECT_TRUE(again.deletes.isEmpty());
    }
}

TEST(APIKeyFile, FailedSaveDeletesNothingLogsNoKeyAndRetriesNextTime)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath("app.log");
    AppLogFile::install(logPath);
    // A folder that cannot be created: its parent is a plain file.
    writeFile(dir.filePath("blocker"), "x");
    // The path leads through a plain file, so creating the folder fails whatever rights the user
    // running the test has.
    APIKeyFile file(dir.filePath("blocker/sub/api-keys.json"));
    FakeKeychain keychain;
    keychain.items = {{"ors_api_key", "secret-ors-123"}};
    file.migrateFromKeychain(keyNames, keychain.reader(), keychain.deleter());
    EXPECT_TRUE(keychain.deletes.isEmpty());
    EXPECT_FALSE(file.setKey(APIKeyKind::mapTiler, "secret-tiles-456"));
    file.migrateFromKeychain(keyNames, keychain.reader(), keychain.deleter());
    // The failed save could not leave a marker, so the second move reads the keychain again.
    EXPECT_EQ(keychain.reads.count("ors_api_key"), 2);

    // A working file logs nothing at all.
    APIKeyFile good(dir.filePath("ok/api-keys.json"));
    ASSERT_TRUE(good.setKey(APIKeyKind::mapTiler, "secret-tiles-456"));
    EXPECT_EQ(good.key(APIKeyKind::mapTiler), "secret-tiles-456");
    AppLogFile::uninstall();

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // One message for each failed save: two moves and one setKey().
    EXPECT_EQ(text.count("Could not save the API key file"), 3);
    EXPECT_TRUE(text.contains("com.fernquarry.app.keychain"));
    // All the keys used in this test contain this word, so one search covers them.
    EXPECT_FALSE(text.contains("secret"));
}

TEST(APIKeyFile, KeychainReaderRejectsTextThatIsNotUtf8)
{
    struct Backend : KeychainBackend
    {
        QMap<QString, QByteArray> items;
        QStringList deleted;
        std::optional<QByteArray> readItem(const QString &service, const QString &account) override
        {
            // The reader must ask under the application's own service name.
            EXPECT_EQ(service, "com.fernquarry.app");
            if (!items.contains(account))
                return std::nullopt;
            return items.value(account);
        }
        void deleteItem(const QString &, const QString &account) override { deleted << account; }
    } backend;
    // The first value holds a valid two-byte UTF-8 letter; the bytes 0xFF and 0xFE cannot occur in
    // UTF-8.
    backend.items = {{"ors_api_key", "k\xc3\xa9y"}, {"maptiler_api_key", "\xff\xfe"}};
    EXPECT_EQ(keychainReadServiceKey(backend, "ors_api_key"),
              std::optional<QString>(QString::fromUtf8("k\xc3\xa9y")));
    // Undecodable bytes count as no key at all, rather than giving text with replacement
    // characters.
    EXPECT_EQ(keychainReadServiceKey(backend, "maptiler_api_key"), std::nullopt);
    EXPECT_EQ(keychainReadServiceKey(backend, "other"), std::nullopt);
    keychainDelete(backend, "ors_api_key");
    EXPECT_EQ(backend.deleted, QStringList{"ors_api_key"});
}
