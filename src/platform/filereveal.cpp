#include "platform/filereveal.h"

#include "platform/logcategories.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace fq {

namespace {

constexpr char fileManagerService[] = "org.freedesktop.FileManager1";

void openContainingFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The folder goes to xdg-open as one argument, never through a shell.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {folder}))
        qCWarning(lcApp, "Could not open the folder %s", qPrintable(folder));
}

} // namespace

void revealInFileManager(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(absolute);
        return;
    }
    // The bus starts a file manager that is installed but not running; an error means none.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(fileManagerService), QStringLiteral("/org/freedesktop/FileManager1"),
        QLatin1String(fileManagerService), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [absolute](QDBusPendingCallWatcher *finished) {
                         if (QDBusPendingReply<>(*finished).isError())
                             openContainingFolder(absolute);
                         finished->deleteLater();
                     });
}

} // namespace fq
