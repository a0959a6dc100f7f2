#pragma once

// What this application notes about its own temporary files on drives, so that the ".part" an
// interrupted write left behind can be told from anyone else's file of that name. Nothing on the
// drive can say so: every GPX writer begins a file alike, and the rewrite of a device's file keeps
// the device's own beginning. So each write notes, before its temporary file exists, the drive
// folder (by its identity, which survives being mounted elsewhere), the file's name, its size and
// how it begins; the note goes once the temporary file is known gone. One small file per note in
// the application's data folder, so that writes on several threads never share a file.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

namespace fq {

class UnfinishedWrites
{
public:
    struct Note
    {
        QString place; // the identity of the drive folder (DeviceFileSystem::folderIdentity)
        QString name;  // the temporary file's name in that folder
        qint64 size = 0;
        QByteArray head; // the first bytes that were to be written
    };

    // The notes live in `folder`, which is made when the first note is written.
    explicit UnfinishedWrites(QString folder);
    // The notes of this user, in the application's data folder.
    static UnfinishedWrites &shared();

    // Notes a write of `bytes` to the temporary file `name` in the folder `place` names; false
    // when the note could not be kept (the write goes on; what it might leave stays then).
    bool begin(const QString &place, const QString &name, const QByteArray &bytes);
    // The temporary file is gone, or was never this application's: the note goes.
    void end(const QString &place, const QString &name);
    // The notes about one drive folder, by name.
    QList<Note> notesFor(const QString &place) const;

    // Whether `path`, the file `name` in the folder `place` names, is what a noted write of this
    // application's left there.
    bool isLeftBehind(const QString &place, const QString &name, const QString &path) const;

    // Whether the file at `path` holds what the noted write began to put there: a plain file (never
    // a link), no longer than the write, beginning as it began (or still empty).
    static bool matches(const Note &note, const QString &path);

private:
    QString fileFor(const QString &place, const QString &name) const;

    QString m_folder;
    mutable QMutex m_lock;
};

} // namespace fq
