/*
 * Keeps one MTP session open per device and builds the small-file reads on top of it. An operation
 * enters through withSession, which holds m_lock throughout and gets the session from
 * sessionLocked, opened on demand. The session then stays until a close, or an error that
 * mtpErrorKeepsSession rejects, drops it. m_pipeLock is held only briefly, for the pipe pointer
 * and the open count; where both locks are needed, m_lock is taken first. That lets closeWithin
 * reach the pipe of a stuck operation.
 */
#include "mtp/persistentmtpsessions.h"

#include "mtp/mtpinterface.h"
#include "preferences/preferences.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace fq {

// Rethrows to learn the type, so `error` must not be null. A time-out or protocol error falls to
// the default: replies may still be under way, and the next operation would read them as its own.
bool mtpErrorKeepsSession(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MTPError &e) {
        switch (e.kind()) {
        case MTPError::Kind::badResponse:
        case MTPError::Kind::verificationFailed:
        case MTPError::Kind::fileChanged:
        case MTPError::Kind::deviceFull:
        case MTPError::Kind::writesPaused:
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

PersistentMTPSession::PersistentMTPSession(const USBGarminCandidate &candidate, MTPPipeOpener opener)
    : m_candidate(candidate), m_open(std::move(opener))
{
}

PersistentMTPSession::~PersistentMTPSession() = default;

// Takes the pipe lock rather than the session lock, so the answer doesn't wait for a running
// transfer.
int PersistentMTPSession::opens() const
{
    QMutexLocker lock(&m_pipeLock);
    return m_opens;
}

bool PersistentMTPSession::hasSession() const
{
    QMutexLocker lock(&m_pipeLock);
    return bool(m_pipe);
}

// Call with m_lock held; the reference is good only until dropLocked runs or that lock is
// released.
MTPSession &PersistentMTPSession::sessionLocked()
{
    if (m_session)
        return *m_session;
    const auto interface = mtpInterface(m_candidate);
    if (!interface)
        throw MTPError::noMTPInterface();
    std::shared_ptr<MTPPipe> pipe = openMTPPipe(m_open, *interface);
    auto session = std::make_unique<MTPSession>(pipe, 10.0);
    try {
        session->openSession();
    } catch (...) {
        // Nothing has been stored in the members yet, so a failed opening is undone here and the
        // next call starts afresh.
        session->closeSession();
        pipe->close();
        throw;
    }
    // Taken only after the opening, so that opens() and hasSession() never wait on USB.
    QMutexLocker lock(&m_pipeLock);
    ++m_opens;
    m_pipe = pipe;
    m_session = std::move(session);
    return *m_session;
}

// Call with m_lock held. Does nothing without a session, so repeated closing is harmless.
void PersistentMTPSession::dropLocked()
{
    if (!m_session)
        return;
    // Closed before the pipe lock is taken: m_pipe stays set meanwhile, and closeWithin can still
    // cut it if this call blocks.
    m_session->close();
    QMutexLocker lock(&m_pipeLock);
    m_session.reset();
    m_pipe.reset();
}

void PersistentMTPSession::close()
{
    QMutexLocker lock(&m_lock);
    dropLocked();
}

bool PersistentMTPSession::closeWithin(int lockWaitMs)
{
    if (m_lock.tryLock(lockWaitMs)) {
        dropLocked();
        m_lock.unlock();
        return true;
    }
    // A step is stuck on this device: cut its pipe so the transfer ends, and leave the rest to it.
    std::shared_ptr<MTPPipe> pipe;
    {
        QMutexLocker lock(&m_pipeLock);
        pipe = m_pipe;
    }
    // The local shared pointer keeps the pipe alive even if the running step drops the session at
    // this moment.
    if (pipe)
        pipe->close();
    return false;
}

PersistentMTPSessions &PersistentMTPSessions::shared()
{
    static PersistentMTPSessions sessions;
    return sessions;
}

// Only creates the entry; no USB traffic happens until its first withSession, so holding the table
// lock here is cheap.
std::shared_ptr<PersistentMTPSession> PersistentMTPSessions::keptSession(const USBGarminCandidate &candidate,
                                                                         const MTPPipeOpener &opener)
{
    QMutexLocker lock(&m_lock);
    auto &entry = m_byDevice[candidate.registryID];
    if (!entry)
        entry = std::make_shared<PersistentMTPSession>(candidate, opener);
    return entry;
}

// With devices 7 and 9 in the table and `keep` holding 7, only 9 is removed and closed. Entries
// leave the table first and are closed after its lock is released, so keptSession isn't blocked by
// the waits. These run one after another: three stuck devices at 2000 ms take about six seconds.
void PersistentMTPSessions::closeSessions(const QSet<quint64> &keep, int lockWaitMs)
{
    QList<std::shared_ptr<PersistentMTPSession>> closing;
    {
        QMutexLocker lock(&m_lock);
        for (auto it = m_byDevice.begin(); it != m_byDevice.end();) {
            if (!keep.isEmpty() && keep.contains(it.key())) {
                ++it;
            } else {
                closing << it.value();
                it = m_byDevice.erase(it);
            }
        }
    }
    for (const auto &entry : std::as_const(closing))
        entry->closeWithin(lockWaitMs);
}

int PersistentMTPSessions::count() const
{
    QMutexLocker lock(&m_lock);
    return int(m_byDevice.size());
}

bool isMTPSendEnabled()
{
    return Preferences::boolean(QStringLiteral("MTPExperimentalSend"), true);
}

// What a read into memory takes before it gives up on a device that keeps sending. Not the
// listed size: a Garmin appends to its current track while it records, so the file may well
// have grown since it was listed, and all of it is wanted.
static qint64 inMemoryReadBound(quint32 listedSize)
{
    if (listedSize == mtpUnknownSize)
        return mtpInMemoryReadCeiling;
    // Widened before doubling, as twice a large 32-bit size would wrap. A file listed at 1,000,000
    // bytes gets the 16,777,216 ceiling; one listed at 10,000,000 gets 20,000,000.
    return std::max(2 * qint64(listedSize), mtpInMemoryReadCeiling);
}

// The deadline and `cancelled` are looked at only when a piece arrives. A device that falls silent
// is left to the pipe's own time-out, which the callers set.
static QByteArray readWithDeadline(MTPSession &session, const MTPFileEntry &entry,
                                   const std::function<bool()> &cancelled, double timeoutSeconds)
{
    // The clamp matters because a negative QDeadlineTimer never expires. NaN also becomes 0 with
    // the arguments in this order, and the first piece then fails.
    const QDeadlineTimer deadline(qint64(std::max(0.0, timeoutSeconds) * 1000.0));
    const qint64 bound = inMemoryReadBound(entry.size);
    QByteArray bytes;
    session.getObject(entry.handle, [&](QByteArrayView piece) {
        if (deadline.hasExpired() || (cancelled && cancelled()))
            throw MTPError::timeout();
        // Tested before appending, so the buffer never grows past the bound.
        if (bytes.size() + piece.size() > bound)
            throw MTPError::protocolError("the file kept growing past " + QString::number(bound) + " bytes" +
                                          (entry.size == mtpUnknownSize
                                               ? QString()
                                               : " (listed at " + QString::number(entry.size) + ")"));
        appendReceived(bytes, piece);
    });
    return bytes;
}

QByteArray readMTPObject(const MTPFileEntry &entry, PersistentMTPSession *kept,
                         const std::function<bool()> &cancelled, const USBGarminCandidate &candidate,
                         double timeoutSeconds, const MTPPipeOpener &opener)
{
    // Errors thrown in the body pass through withSession, so a timed-out or cancelled read also
    // drops the kept session.
    if (kept)
        return kept->withSession(timeoutSeconds, [&](MTPSession &s) {
            return readWithDeadline(s, entry, cancelled, timeoutSeconds);
        });
    const auto interface = mtpInterface(candidate);
    if (!interface)
        throw MTPError::noMTPInterface();
    std::shared_ptr<MTPPipe> pipe = openMTPPipe(opener, *interface);
    MTPSession session(pipe, 10.0);
    pipe->setTimeoutSeconds(timeoutSeconds);
    try {
        session.openSession();
    } catch (...) {
        session.closeSession();
        pipe->close();
        throw;
    }
    try {
        QByteArray bytes = readWithDeadline(session, entry, cancelled, timeoutSeconds);
        session.close();
        return bytes;
    } catch (...) {
        session.close();
        throw;
    }
}

void confirmMTPFileUnchanged(const MTPFileEntry &entry, MTPSession &session)
{
    MTPObjectInfo info;
    try {
        info = session.getObjectInfo(entry.handle);
    } catch (const MTPError &e) {
        // 0x2009 is the PTP response for an invalid object handle. Other refusals say nothing
        // about the file and are passed on.
        if (e.kind() == MTPError::Kind::badResponse && e.code() == 0x2009)
            throw MTPError::fileChanged();
        throw;
    }
    // Only the name is compared, so a file that merely grew under the same name passes.
    if (info.filename != entry.filename)
        throw MTPError::fileChanged();
}

QList<MTPFileEntry> filesForTitleRead(const QList<MTPFileEntry> &entries)
{
    QList<MTPFileEntry> chosen;
    // Entries of unknown size go too, since 0xFFFFFFFF is above the 524288 limit.
    for (const auto &e : entries) {
        if (e.filename.toLower().endsWith(QLatin1String(".fit")) || e.title || e.size > 524288)
            continue;
        QString base;
        const int dot = e.filename.lastIndexOf(QLatin1Char('.'));
        // A dot in first place doesn't count as an extension: ".gpx" stays whole, while
        // "Current.GPX" gives "Current" and is skipped below.
        base = dot > 0 ? e.filename.left(dot) : e.filename;
        if (base.compare(QLatin1String("Current"), Qt::CaseInsensitive) == 0)
            base = QStringLiteral("Current track");
        if (base == QLatin1String("Current track"))
            continue;
        chosen << e;
    }
    return chosen;
}

} // namespace fq
