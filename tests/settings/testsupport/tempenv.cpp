// Points every XDG folder at a throw-away directory before anything reads it, so no test touches
// the user's real preferences, data or state.
#include <QByteArray>
#include <QDir>
#include <QUuid>
#include <cstdlib>

namespace {
struct TempXdg
{
    TempXdg()
    {
        root = (QDir::tempPath() + QStringLiteral("/fq-settings-test-") +
                QUuid::createUuid().toString(QUuid::WithoutBraces))
                   .toUtf8();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            const QByteArray dir = root + "/" + name;
            QDir().mkpath(QString::fromUtf8(dir));
            qputenv(name, dir);
        }
    }
    // Made first, gone last: every settings object and file of the run is closed by then.
    ~TempXdg() { QDir(QString::fromUtf8(root)).removeRecursively(); }
    QByteArray root;
} tempXdg;
} // namespace
