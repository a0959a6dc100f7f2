// Points every XDG folder at a throw-away directory before anything reads it, so no test touches
// the user's real preferences, data or state; and gives each test folders of its own and the
// settings the program starts every test with, so a test run in the same process as others (the
// whole program at once, not one test per process) sees nothing an earlier test left.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUuid>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

const char *const xdgFolders[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"};

void pointXdgFoldersInto(const QString &dir)
{
    for (const char *name : xdgFolders) {
        const QString folder = dir + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
}

class FreshFoldersPerTest : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshFoldersPerTest(QString root) : m_root(std::move(root)) {}
    // What the test main and the program's environments set (a returning user, maps pointed at a
    // closed port) is what every test starts with.
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest &) override
    {
        QSettings settings;
        for (const QString &key : settings.allKeys())
            m_startSettings.insert(key, settings.value(key));
    }
    void OnTestStart(const ::testing::TestInfo &) override
    {
        // The folders of earlier tests stay until the end: objects that live as long as the
        // process (the shared library, the launch log) may still hold files there.
        pointXdgFoldersInto(m_root + QStringLiteral("/test-") + QString::number(++m_count));
        // The settings file's place is fixed once per process: it is set back instead.
        QSettings settings;
        settings.clear();
        for (auto it = m_startSettings.cbegin(); it != m_startSettings.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
    }

private:
    QString m_root;
    int m_count = 0;
    QVariantMap m_startSettings;
};

struct TempXdg
{
    TempXdg()
    {
        root = QDir::tempPath() + QStringLiteral("/fq-settings-test-") +
               QUuid::createUuid().toString(QUuid::WithoutBraces);
        pointXdgFoldersInto(root);
        ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFoldersPerTest(root));
    }
    // Made first, gone last: every settings object and file of the run is closed by then.
    ~TempXdg() { QDir(root).removeRecursively(); }
    QString root;
} tempXdg;

} // namespace
