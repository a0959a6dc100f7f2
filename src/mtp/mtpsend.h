#pragma once

// Sending planned files to an MTP device: the blocking pieces (one attempt at writing a file,
// checking a half-sent object, reading a file back in memory) and the records they share with the
// main thread. A worker that a stall abandoned may still write to the trace and the attempt
// record, so each guards its fields with a lock of its own and the main thread builds the log and
// the verdicts from a snapshot taken after each step.

#include "devices/devicesendchecks.h"
#include "devices/devicesendplan.h"
#include "mtp/mtpprobe.h"
#include "mtp/persistentmtpsessions.h"

#include <QMutex>

namespace fq {

class MTPTrace
{
public:
    struct Snapshot
    {
        QStringList lines; // the session's trace of the latest attempt
        QStringList notes; // notes of every attempt
    };
    void setLines(const QStringList &lines)
    {
        QMutexLocker lock(&m_lock);
        m_lines = lines;
    }
    void addNote(const QString &note)
    {
        QMutexLocker lock(&m_lock);
        m_notes << note;
    }
    Snapshot snapshot() const
    {
        QMutexLocker lock(&m_lock);
        return {m_lines, m_notes};
    }

private:
    mutable QMutex m_lock;
    QStringList m_lines;
    QStringList m_notes;
};

class MTPSendAttempt
{
public:
    void setCreated(const MTPCreatedObject &created)
    {
        QMutexLocker lock(&m_lock);
        m_created = created;
    }
    void setCheck(const DeviceSendCheck &check)
    {
        QMutexLocker lock(&m_lock);
        m_check = check;
    }
    std::optional<MTPCreatedObject> created() const
    {
        QMutexLocker lock(&m_lock);
        return m_created;
    }
    std::optional<DeviceSendCheck> check() const
    {
        QMutexLocker lock(&m_lock);
        return m_check;
    }

private:
    mutable QMutex m_lock;
    std::optional<MTPCreatedObject> m_created;
    std::optional<DeviceSendCheck> m_check;
};

// The reason of a verdict whose size or dataset could not be read after a send.
inline QString mtpCouldNotBeCheckedReason()
{
    return QStringLiteral("couldn't be checked");
}

// "MTPSendMode" as stored, else split for Garmin's vendor ID and auto for any other.
MTPSendMode mtpSendModeFor(const std::optional<QString> &stored, qint64 vendorID);

// One attempt at writing the file into the device's GPX folder (blocking).
MTPFileEntry writeFileToDevice(const MTPSession::Progress &progress, const PlannedDeviceFile &file,
                               const MTPDevice &device, const MTPPipeOpener &opener, MTPTrace &trace,
                               PersistentMTPSession *kept, MTPSendAttempt &attempt, bool sendDates,
                               MTPSendMode sendMode);

// Whether a half-sent object is complete (kept), was deleted, or could not be settled (blocking).
MTPPartialOutcome checkCreatedObject(const PlannedDeviceFile &file, const MTPCreatedObject &created,
                                     const MTPDevice &device, const MTPPipeOpener &opener,
                                     PersistentMTPSession *kept);

// Reads the object into memory and counts it against the plan; throws the read's own error, or
// verificationFailed when the bytes are not GPX or items are missing.
void readBackInMemory(const PlannedDeviceFile &file, quint32 handle, MTPSession &session);

struct MTPBatchResult
{
    QStringList sent;
    QStringList skipped;
    bool cancelled = false;
};

} // namespace fq
