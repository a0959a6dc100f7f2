#include "mtp/mtpdelete.h"

#include "mtp/mtpprobe.h"
#include "mtp/persistentmtpsessions.h"

#include <QFile>
#include <QHash>
#include <QSet>

namespace fq {

QStringList deleteDeviceFiles(const QList<MTPFileEntry> &entries, MTPSession &session)
{
    QStringList notDeleted;
    // Storage and lower-cased folder path → the handles the device lists there, for this call only.
    QHash<QString, QSet<quint32>> folders;
    for (const MTPFileEntry &entry : entries) {
        if (entry.filename.section(QLatin1Char('/'), -1).toLower() == QLatin1String("current.gpx")) {
            notDeleted << entry.filename;
            continue;
        }
        try {
            const QString key =
                QString::number(entry.storageID) + QLatin1Char('/') + entry.folderPath.toLower();
            auto cached = folders.constFind(key);
            if (cached == folders.constEnd()) {
                const std::optional<MTPObjectInfo> folder =
                    findMTPObject(session, entry.storageID, entry.folderPath);
                if (!folder)
                    throw MTPError::fileChanged();
                const QList<quint32> handles = session.getObjectHandles(entry.storageID, folder->handle);
                cached = folders.insert(key, QSet<quint32>(handles.begin(), handles.end()));
            }
            if (!cached->contains(entry.handle))
                throw MTPError::fileChanged();
            confirmMTPFileUnchanged(entry, session);
            session.transact(MTPOperation::deleteObject, {entry.handle, 0});
        } catch (const MTPError &e) {
            if (e.kind() == MTPError::Kind::disconnected)
                throw;
            notDeleted << entry.filename;
        } catch (...) {
            notDeleted << entry.filename;
        }
    }
    return notDeleted;
}

void removeQuietly(const QString &path)
{
    QFile::remove(path);
}

} // namespace fq
