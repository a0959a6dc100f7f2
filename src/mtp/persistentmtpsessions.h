#pragma once

// One MTP session kept open per plugged-in device, reused by probing, listing, receiving,
// deleting and sending. Each kept session has its own lock, held for a whole operation; the table
// lock only guards the table and is never held while USB is busy. Everything here blocks and
// runs on workers, except `keptSession` and quitting.

#include "mtp/mtpsession.h"
#include "platform/mtppipe.h"
#include "platform/usbsummaries.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <cmath>
#include <memory>
#include <type_traits>

namespace fq {

// Whether an error leaves a kept session usable (a refusal, a full device, a changed file) or
// calls for a new one (anything that may have left the pipe in an unknown state).
bool mtpErrorKeepsSession(std::exception_ptr error);

class PersistentMTPSession
{
public:
    PersistentMTPSession(const USBGarminCandidate &candidate, MTPPipeOpener opener);
    ~PersistentMTPSession();

    quint64 registryID() const { return m_candidate.registryID; }
    const USBGarminCandidate &candidate() const { return m_candidate; }
    int opens() const;
    bool hasSession() const;

    // Runs `body` on the open session under this device's lock, with the pipe's time-out at
    // `timeoutSeconds` for the call. An error that calls for a new session closes this one.
    template <typename Body>
    auto withSession(double timeoutSeconds, Body &&body) -> std::invoke_result_t<Body, MTPSession &>
    {
        QMutexLocker lock(&m_lock);
        MTPSession &s = sessionLocked();
        const double remembered = s.baseTimeout();
        if (timeoutSeconds != remembered || std::isnan(timeoutSeconds) || std::isnan(remembered)) {
            s.setBaseTimeout(timeoutSeconds);
            s.pipe().setTimeoutSeconds(timeoutSeconds);
        }
        auto restore = [&] {
            if (m_session && m_session->baseTimeout() != remembered) {
                m_session->setBaseTimeout(remembered);
                m_session->pipe().setTimeoutSeconds(remembered);
            }
        };
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body, MTPSession &>>) {
                body(s);
                restore();
            } else {
                auto result = body(s);
                restore();
                return result;
            }
        } catch (...) {
            if (!mtpErrorKeepsSession(std::current_exception()))
                dropLocked();
            restore();
            throw;
        }
    }

    // Closes and forgets the session, if there is one.
    void close();
    // As close(), but waits at most `lockWaitMs` for an operation to finish; past that it cuts the
    // pipe (which ends a stalled transfer) and returns false.
    bool closeWithin(int lockWaitMs);

private:
    MTPSession &sessionLocked();
    void dropLocked();

    const USBGarminCandidate m_candidate;
    const MTPPipeOpener m_open;
    QMutex m_lock;
    std::unique_ptr<MTPSession> m_session;
    int m_opens = 0;
    // The open session's pipe, reachable without the session lock so a stalled step can be cut.
    mutable QMutex m_pipeLock;
    std::shared_ptr<MTPPipe> m_pipe;
};

class PersistentMTPSessions
{
public:
    static PersistentMTPSessions &shared();

    // The entry for the candidate's registry ID, made on first use (later openers are ignored).
    std::shared_ptr<PersistentMTPSession> keptSession(const USBGarminCandidate &candidate,
                                                      const MTPPipeOpener &opener);
    // Closes and removes every kept session not in `keep` (all of them for an empty set). Waits at
    // most `lockWaitMs` for each device's running step, so quitting never hangs behind a stall.
    void closeSessions(const QSet<quint64> &keep, int lockWaitMs = 2000);
    int count() const;

private:
    mutable QMutex m_lock;
    QHash<quint64, std::shared_ptr<PersistentMTPSession>> m_byDevice;
};

// "MTPExperimentalSend": true when absent or not a boolean.
bool isMTPSendEnabled();

// The least a read into memory takes before it stops a device that keeps sending, far beyond what
// a device appends to a track while it is read; a file listed at more than half of it may grow to
// twice its listed size.
inline constexpr qint64 mtpInMemoryReadCeiling = 16LL * 1024 * 1024;

struct MTPFileEntry;
// The bytes of a small file, through the kept session when there is one, else through a
// session opened for this read. The whole file, also when it grew since it was listed. Fails
// with timeout past the deadline or when `cancelled` says so, and with protocolError when the
// device keeps sending past twice the listed size (and past the ceiling above), or when memory
// runs out.
QByteArray readMTPObject(const MTPFileEntry &entry, PersistentMTPSession *kept,
                         const std::function<bool()> &cancelled, const USBGarminCandidate &candidate,
                         double timeoutSeconds, const MTPPipeOpener &opener);

// Fails with fileChanged when the entry's handle is gone or now names another file.
void confirmMTPFileUnchanged(const MTPFileEntry &entry, MTPSession &session);

// The entries whose GPX titles are worth reading.
QList<MTPFileEntry> filesForTitleRead(const QList<MTPFileEntry> &entries);

} // namespace fq
