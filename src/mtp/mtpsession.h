#pragma once

// One PTP session over one pipe: numbered commands, replies put together however the device cuts
// them into transfers, stale replies skipped, response codes checked, data phases to the device
// cut into transfers as the chosen send mode says, and a readable trace of the last 200 lines.
//
// Every call blocks on USB and throws MTPError; a session is used by one thread at a time.

#include "mtp/mtptypes.h"
#include "mtp/ptpcontainer.h"
#include "platform/mtppipe.h"

#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

namespace fq {

// The pipe `opener` opens on `interface`; an opener that gives no pipe (and throws nothing) is a
// failed open all the same, thrown as MTPError.
std::shared_ptr<MTPPipe> openMTPPipe(const MTPPipeOpener &opener, const USBInterfaceSummary &interface);

class MTPSession
{
public:
    using Progress = std::function<void(quint64 done, quint64 total)>;
    using Sink = std::function<void(QByteArrayView chunk)>;
    using Producer = std::function<void(const Sink &sink)>;

    static constexpr qint64 readChunkSize = 0x80000;
    static constexpr qint64 writeChunkSize = 524288;
    // The most a reply read into memory may announce, unless the caller allows less.
    static constexpr qint64 defaultInMemoryLimit = 64LL * 1024 * 1024;
    static constexpr int traceLimit = 200;

    // Sets the pipe's time-out to `baseTimeout` as well. A null pipe is a failed open (MTPError).
    explicit MTPSession(std::shared_ptr<MTPPipe> pipe, double baseTimeout = 10.0);
    ~MTPSession();
    MTPSession(const MTPSession &) = delete;
    MTPSession &operator=(const MTPSession &) = delete;

    MTPPipe &pipe() const { return *m_pipe; }
    const std::shared_ptr<MTPPipe> &pipePointer() const { return m_pipe; }

    quint32 nextTransactionID() const { return m_nextTransactionID; }
    void setNextTransactionID(quint32 id) { m_nextTransactionID = id; }
    bool isOpen() const { return m_isOpen; }
    void setOpen(bool open) { m_isOpen = open; }
    MTPSendMode sendMode() const { return m_sendMode; }
    void setSendMode(MTPSendMode mode) { m_sendMode = mode; }
    bool sendDates() const { return m_sendDates; }
    void setSendDates(bool on) { m_sendDates = on; }
    bool deviceSplitsHeaders() const { return m_deviceSplitsHeaders; }
    double baseTimeout() const { return m_baseTimeout; }
    void setBaseTimeout(double seconds) { m_baseTimeout = seconds; }

    QStringList trace() const;
    void clearTrace();
    void log(const QString &line);

    // Building blocks.
    PTPContainer makeCommand(MTPOperation operation, const QList<quint32> &parameters);
    PTPContainer transact(MTPOperation operation, const QList<quint32> &parameters,
                          const QSet<quint16> &accepted = {});
    // The data payload, or empty bytes when the device answered without data. A reply that
    // announces more than `limit` bytes fails before anything is allocated for it.
    QByteArray transactIn(MTPOperation operation, const QList<quint32> &parameters,
                          qint64 limit = defaultInMemoryLimit);
    PTPContainer transactOut(MTPOperation operation, const QList<quint32> &parameters, quint64 total,
                             const Progress &progress, const Producer &producer);
    QList<quint32> getObjectHandles(quint32 storageID, quint32 parent);
    // GetObject streamed: each piece goes to the sink as it arrives; nothing is held whole.
    void getObject(quint32 handle, const Sink &sink, const Progress &progress = {});
    quint32 sendObjectInfo(quint32 storageID, quint32 parent, const QString &name, quint32 size,
                           bool isFolder);

    // The usual operations.
    MTPDeviceInfo getDeviceInfo();
    // OpenSession 1, "Session already open" counting as opened; marks the session open.
    void openSession();
    // CloseSession when open, every failure ignored; then marks the session closed.
    void closeSession();
    // closeSession() and the pipe closed.
    void close();
    QList<quint32> getStorageIDs();
    MTPStorageInfo getStorageInfo(quint32 storageID);
    MTPObjectInfo getObjectInfo(quint32 handle);
    // GetObject into memory, for small files; fails once the data would pass `limit`.
    QByteArray getObjectBytes(quint32 handle, qint64 limit = defaultInMemoryLimit);

    QString describeCommand(MTPOperation operation, const PTPContainer *command = nullptr) const;
    QString describeCommand(quint16 code, const PTPContainer *command) const;

private:
    struct TraceLines;

    // Valid until the next read.
    QByteArrayView readChunk();
    PTPContainer readContainer(qint64 limit);
    void noteHeaderSplit(QByteArrayView firstChunk);
    PTPContainer readReply(quint32 expected, qint64 limit);
    const PTPContainer &checkResponse(const PTPContainer &container, quint16 operation,
                                      const QSet<quint16> &accepted = {});
    void endReplyLog();
    MTPPipe::TransferLog usbTraceSink() const;
    void receiveDataPhase(const Sink &sink, const Progress &progress);

    std::shared_ptr<MTPPipe> m_pipe;
    std::shared_ptr<TraceLines> m_trace;
    QByteArray m_readBuffer;
    quint32 m_nextTransactionID = 1;
    bool m_isOpen = false;
    MTPSendMode m_sendMode = MTPSendMode::automatic;
    bool m_sendDates = false;
    bool m_deviceSplitsHeaders = false;
    bool m_loggedReplyShape = false;
    double m_baseTimeout = 10.0;
};

// Appends what the device sent to bytes held in memory. Memory that cannot be had ends the read
// as the device's failure ("Out of memory"), so it is told to the user and drops a kept session
// like any other broken transfer, instead of leaving the session as an exception from outside.
void appendReceived(QByteArray &bytes, QByteArrayView piece);

// "0x%X" of each parameter, joined by ", ".
QString mtpParameterList(const QList<quint32> &parameters);

} // namespace fq
