/*
 * Ejects volumes in the order given and turns the first refusal into a Failure, whose message() is
 * the sentence to show. The coroutine does the work; the callback overload only picks a client and
 * passes the result on. Volumes ejected before a refusal stay ejected, as nothing is mounted
 * again.
 */
#include "devices/volumeejector.h"

#include "platform/diskejectclient.h"
#include "platform/logcategories.h"

namespace fq {

QString VolumeEjector::Failure::caseName() const
{
    switch (kind) {
    case Kind::busy:
        return QStringLiteral("busy");
    case Kind::copying:
        return QStringLiteral("copying");
    case Kind::failed:
        break;
    }
    return QStringLiteral("failed");
}

QString VolumeEjector::Failure::message() const
{
    if (kind == Kind::copying)
        return reason;
    if (kind == Kind::busy)
        return QStringLiteral("The device can't be ejected because something is still using it. Close any "
                              "file manager windows or apps showing its files, then try again.");
    if (status == unknownEjectErrorCode) {
        // A number of our own making would tell the user nothing: the system's words, or that it
        // gave none.
        const QString why = reason.trimmed();
        // The closing full stop is added here, so one the system already wrote is cut off first:
        // "Drive is locked." would otherwise end in two.
        return QStringLiteral("The device couldn't be ejected: ") +
               (why.isEmpty()        ? QStringLiteral("the system refused without giving a reason")
                : why.endsWith(u'.') ? why.chopped(1)
                                     : why) +
               QStringLiteral(". Try ejecting it in the file manager.");
    }
    return QStringLiteral("The device couldn't be ejected (error ") + QString::number(status) +
           QStringLiteral("). Try ejecting it in the file manager.");
}

// The list and the veto are taken by value because the coroutine can outlast the call that started
// it. The client is only referenced and must live until the task has finished.
QCoro::Task<std::optional<VolumeEjector::Failure>> VolumeEjector::eject(QStringList volumes,
                                                                        DiskEjectClient &client, Veto veto)
{
    // This needs a pass of its own: asked within the loop below, a veto on the second volume would
    // come after the first had gone.
    if (veto) {
        for (const QString &root : volumes) {
            if (const std::optional<QString> reason = veto(root)) {
                qCDebug(lcDevice) << "Eject refused, a map is being copied:" << root;
                co_return Failure::copying(*reason);
            }
        }
    }
    for (const QString &root : volumes) {
        QCoro::Task<DiskEjectStatus> ejecting = client.ejectVolume(root);
        const DiskEjectStatus status = co_await std::move(ejecting);
        switch (status.kind) {
        case DiskEjectStatus::Kind::ejected:
            qCDebug(lcDevice) << "Ejected" << root;
            // Continues the loop over the volumes, not the switch; the other cases end the
            // coroutine.
            continue;
        case DiskEjectStatus::Kind::busy:
            qCDebug(lcDevice) << "Eject refused, busy:" << root;
            co_return Failure::busy();
        case DiskEjectStatus::Kind::failed:
            qCDebug(lcDevice) << "Eject refused with" << status.code << status.detail << ":" << root;
            // The system's words are kept only for a refusal without a number, since message()
            // shows the number otherwise.
            co_return Failure::failed(status.code,
                                      status.code == unknownEjectErrorCode ? status.detail : QString());
        }
    }
    co_return std::nullopt;
}

void VolumeEjector::eject(const QStringList &volumes, QObject *context,
                          std::function<void(std::optional<Failure>)> done, DiskEjectClient *client,
                          Veto veto)
{
    // A client passed in must outlive the eject, which goes on after this function returns.
    DiskEjectClient &chosen = client ? *client : DiskEjectClient::shared();
    QCoro::connect(eject(volumes, chosen, std::move(veto)), context,
                   [done = std::move(done)](const std::optional<Failure> &failure) { done(failure); });
}

} // namespace fq
