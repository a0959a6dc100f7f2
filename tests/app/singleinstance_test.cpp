#include "app/singleinstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace fq;

TEST(SingleInstance, SecondLaunchAsksTheFirstToComeForward)
{
    const QString name = "fq-test-" + QUuid::createUuid().toString(QUuid::Id128);
    SingleInstance second(name);
    EXPECT_FALSE(second.handOffToRunningInstance(200)); // nobody runs yet

    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    QSignalSpy activated(&first, &SingleInstance::activationRequested);
    // The second launch blocks while it waits, so it runs on another thread here.
    QFuture<bool> handedOff =
        QtConcurrent::run([name] { return SingleInstance(name).handOffToRunningInstance(); });
    while (!handedOff.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(handedOff.result());
    EXPECT_EQ(activated.count(), 1);
}

namespace {

// A bare socket at `path` that listens (connections wait in its backlog, never answered: a frozen
// instance) or, with listening false, a socket file nobody listens on (a crashed one).
int bareSocket(const QString &path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return -1;
    if (listening)
        ::listen(fd, 8);
    return fd;
}

} // namespace

TEST(SingleInstance, AFrozenFirstInstanceKeepsItsSocket)
{
    QTemporaryDir runtime;
    const QString name = runtime.filePath("fernquarry-test");
    const int frozen = bareSocket(name, true);
    ASSERT_GE(frozen, 0);

    SingleInstance second(name);
    EXPECT_FALSE(second.handOffToRunningInstance(200)); // no answer in time
    EXPECT_FALSE(second.listen());                      // and its socket is not taken away
    EXPECT_TRUE(QFileInfo(name).exists());
    QLocalSocket later;
    later.connectToServer(name);
    EXPECT_TRUE(later.waitForConnected(500)) << "later launches still reach the first instance";
    ::close(frozen);
}

TEST(SingleInstance, ASocketLeftByACrashIsReplaced)
{
    QTemporaryDir runtime;
    const QString name = runtime.filePath("fernquarry-test");
    ::close(bareSocket(name, false)); // the file stays; connecting is refused
    ASSERT_TRUE(QFileInfo(name).exists());
    SingleInstance next(name);
    EXPECT_FALSE(next.handOffToRunningInstance(200));
    EXPECT_TRUE(next.listen());
}

TEST(SingleInstance, TheSocketLivesInTheRuntimeFolderWhateverTheTempFolder)
{
    QTemporaryDir runtime, temp;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR"), oldTemp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    qputenv("TMPDIR", temp.path().toUtf8());
    const QString name = SingleInstance::defaultServerName();
    qputenv("TMPDIR", "/somewhere/else");
    EXPECT_EQ(SingleInstance::defaultServerName(), name);
    EXPECT_TRUE(name.startsWith(runtime.path() + "/fernquarry-")) << name.toStdString();
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    qputenv("TMPDIR", oldTemp);
}
