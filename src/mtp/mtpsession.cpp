/*
 * Runs MTP operations over a USB pipe as PTP transactions: a command goes out, data may follow in
 * either direction, and a response closes the exchange. Small replies are gathered whole in
 * memory, while file contents stream through sinks and producers piece by piece. The operations
 * share the transaction counter, one read buffer, a bounded trace of recent lines, and a flag
 * learned from incoming data that decides how outgoing data is framed. Failures travel as
 * exceptions, mostly MTPError, and checkResponse turns the device's response codes into them. The
 * session is opened before object and storage requests, and closed before the pipe.
 */
#include "mtp/mtpsession.h"

#include <QTimeZone>
#include <QtEndian>

#include <new>

namespace fq {

// Lives behind a shared pointer so that a log callback left in the pipe can tell whether the
// session's trace still exists.
struct MTPSession::TraceLines
{
    QStringList lines;
    // Past traceLimit the oldest lines are dropped, so the trace ends with what happened just
    // before a failure.
    void append(const QString &line)
    {
        lines << line;
        if (lines.size() > traceLimit)
            lines.remove(0, lines.size() - traceLimit);
    }
};

// Only the digits are upper-cased, not the prefix: 1 and 0xFFFFFFFF give "0x1, 0xFFFFFFFF". An
// empty list gives an empty string.
QString mtpParameterList(const QList<quint32> &parameters)
{
    QStringList parts;
    for (quint32 p : parameters)
        parts << "0x" + QString::number(p, 16).toUpper();
    return parts.join(QStringLiteral(", "));
}

// Pads to four digits, so 0x1 becomes "0x0001" and codes line up in the trace.
static QString hex4(quint16 v)
{
    return "0x" + QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

static MTPError noPipe()
{
    return MTPError::openFailed(QStringLiteral("the USB interface gave no connection"));
}

// An empty opener and an opener that returns null end in the same openFailed error, so callers
// never receive a null pipe.
std::shared_ptr<MTPPipe> openMTPPipe(const MTPPipeOpener &opener, const USBInterfaceSummary &interface)
{
    std::shared_ptr<MTPPipe> pipe = opener ? opener(interface) : nullptr;
    if (!pipe)
        throw noPipe();
    return pipe;
}

// Throws openFailed for a null pipe, so the other methods use m_pipe without checking it.
// baseTimeout is also kept, because transactOut raises the pipe's timeout for slow replies and has
// to put it back.
MTPSession::MTPSession(std::shared_ptr<MTPPipe> pipe, double baseTimeout)
    : m_pipe(std::move(pipe)), m_trace(std::make_shared<TraceLines>()), m_baseTimeout(baseTimeout)
{
    if (!m_pipe)
        throw noPipe();
    m_pipe->setTimeoutSeconds(baseTimeout);
}

MTPSession::~MTPSession() = default;

QStringList MTPSession::trace() const
{
    return m_trace->lines;
}

// Leaves m_loggedReplyShape alone, so clearing the trace does not bring back the one-time USB
// trace of a reply.
void MTPSession::clearTrace()
{
    m_trace->lines.clear();
}

void MTPSession::log(const QString &line)
{
    m_trace->append(line);
}

MTPPipe::TransferLog MTPSession::usbTraceSink() const
{
    // Holds the trace weakly: a pipe that outlives its session writes nothing.
    std::weak_ptr<TraceLines> weak = m_trace;
    // Locking the weak pointer keeps the lines alive for the length of the append.
    return [weak](const QString &line) {
        if (auto lines = weak.lock())
            lines->append("  usb: " + line);
    };
}

// Before the session is open, getDeviceInfo and openSession carry transaction ID 0 and leave the
// counter untouched. Every other command, and these two once the session is open, takes the next
// number, which readReply later uses to recognise the answer.
PTPContainer MTPSession::makeCommand(MTPOperation operation, const QList<quint32> &parameters)
{
    quint32 id = 0;
    const bool beforeSession =
        !m_isOpen && (operation == MTPOperation::getDeviceInfo || operation == MTPOperation::openSession);
    if (!beforeSession)
        id = m_nextTransactionID++; // wraps from 0xFFFFFFFF to 0
    return PTPContainer::withParameters(PTPContainerKind::command, quint16(operation), id, parameters);
}

// The command is optional because a response line has only the code to show. When given, its
// parameters are read back from the payload, so the trace shows what was really encoded.
QString MTPSession::describeCommand(quint16 code, const PTPContainer *command) const
{
    const auto operation = mtpOperationFromCode(code);
    QString text = hex4(code) + " " + (operation ? mtpOperationName(*operation) : QStringLiteral("unknown"));
    if (command)
        text += "(" + mtpParameterList(PTPContainer::responseParameters(command->payload)) + ")";
    return text;
}

QString MTPSession::describeCommand(MTPOperation operation, const PTPContainer *command) const
{
    return describeCommand(quint16(operation), command);
}

// Turns a failed allocation into an MTPError, so the handlers that log and rethrow MTPError see it
// like any transfer failure.
void appendReceived(QByteArray &bytes, QByteArrayView piece)
{
    try {
        bytes.append(piece);
    } catch (const std::bad_alloc &) {
        throw MTPError::outOfMemory();
    }
}

// The returned view points into the shared buffer and holds only until the next call, so whoever
// needs the bytes longer must copy them.
QByteArrayView MTPSession::readChunk()
{
    // One buffer for the session's life: streaming a file allocates nothing per transfer.
    if (m_readBuffer.size() != readChunkSize) {
        try {
            m_readBuffer = QByteArray(readChunkSize, Qt::Uninitialized);
        } catch (const std::bad_alloc &) {
            throw MTPError::outOfMemory();
        }
    }
    // An empty read is not an error by itself, since a zero-length packet may end a transfer. Four
    // in a row count as a timeout, which keeps a silent device from holding the loop forever.
    for (int empty = 0; empty < 4; ++empty) {
        const qint64 n = m_pipe->read(m_readBuffer.data(), readChunkSize);
        if (n > 0)
            return QByteArrayView(m_readBuffer.constData(), std::min(n, readChunkSize));
    }
    throw MTPError::timeout();
}

// A first chunk of exactly 12 bytes that announces more than 12 and has container type 2 (data)
// means the device sends its header as a transfer of its own. In automatic mode transactOut then
// does the same when sending. The flag is only ever raised here, so one such reply is enough.
void MTPSession::noteHeaderSplit(QByteArrayView firstChunk)
{
    if (m_deviceSplitsHeaders || firstChunk.size() != 12)
        return;
    if (qFromLittleEndian<quint32>(firstChunk.data()) > 12 && firstChunk[4] == 0x02 && firstChunk[5] == 0x00)
        m_deviceSplitsHeaders = true;
}

// Does nothing while too little has arrived to read a length. The announced length includes the
// 12-byte header, so limit covers the whole container and not just the payload.
static void checkAnnouncedLength(QByteArrayView bytes, qint64 limit)
{
    const auto announced = PTPContainer::announcedLength(bytes);
    if (announced && qint64(*announced) > limit)
        throw MTPError::protocolError("Device announced a reply of " + QString::number(*announced) +
                                      " bytes, more than the " + QString::number(limit) + " allowed");
}

// Collects chunks until the announced length is reached, then decodes them. With a limit of 1024,
// a reply announcing 5000 bytes fails before any memory is reserved for it.
PTPContainer MTPSession::readContainer(qint64 limit)
{
    QByteArray bytes;
    appendReceived(bytes, readChunk());
    noteHeaderSplit(bytes);
    bool reserved = false;
    while (true) {
        const auto announced = PTPContainer::announcedLength(bytes);
        if (announced) {
            // Never grow a buffer for what the device merely announces beyond the limit.
            checkAnnouncedLength(bytes, limit);
            if (bytes.size() >= qint64(*announced))
                break;
            // The length is known from the first readable header, so one reservation serves the
            // remaining chunks.
            if (!reserved) {
                try {
                    bytes.reserve(*announced);
                } catch (const std::bad_alloc &) {
                    throw MTPError::outOfMemory();
                }
                reserved = true;
            }
        }
        appendReceived(bytes, readChunk());
    }
    return PTPContainer::decode(bytes);
}

// Skips answers left over from an earlier, interrupted request. Waiting for 7, it logs and drops
// replies 5 and 6 and returns 7; a fourth stale reply ends the wait with an error. An expected ID
// of 0 accepts whatever comes, and events are returned whatever their ID.
PTPContainer MTPSession::readReply(quint32 expected, qint64 limit)
{
    for (int stale = 0;;) {
        PTPContainer container = readContainer(limit);
        if (expected == 0 || container.transactionID == expected || container.kind == PTPContainerKind::event)
            return container;
        if (++stale == 4)
            throw MTPError::protocolError(
                QStringLiteral("The device answered an earlier request instead of this one"));
        log("  skipped a stale reply from transaction " + QString::number(container.transactionID) +
            " (expected " + QString::number(expected) + ")");
    }
}

// Logs the response before judging it, so refusals appear in the trace too. Code 0x2001 (OK) and
// the accepted codes pass; a full or busy device gets its own error, and other codes become
// badResponse. The result refers to the argument itself, so it must not be kept when a temporary
// was passed.
const PTPContainer &MTPSession::checkResponse(const PTPContainer &container, quint16 operation,
                                              const QSet<quint16> &accepted)
{
    if (container.kind != PTPContainerKind::response)
        throw MTPError::protocolError("Expected a response, got container type " +
                                      QString::number(quint16(container.kind)));
    const auto parameters = PTPContainer::responseParameters(container.payload);
    log(describeCommand(operation, nullptr) + " -> " + hex4(container.code) + " " +
        responseCodeName(container.code) +
        (parameters.isEmpty() ? QString() : " [" + mtpParameterList(parameters) + "]"));
    if (container.code == 0x2001 || accepted.contains(container.code))
        return container;
    if (container.code == 0x200C)
        throw MTPError::deviceFull();
    if (container.code == 0x2019)
        throw MTPError::deviceInUse();
    throw MTPError::badResponse(operation, container.code);
}

// Responses are a few dozen bytes; this is all the memory a reply without data may take.
static constexpr qint64 responseLimit = 1024;

// For operations without a data phase. Only transfer failures get the "stopped" line here, because
// checkResponse writes its own line for a reply that did arrive.
PTPContainer MTPSession::transact(MTPOperation operation, const QList<quint32> &parameters,
                                  const QSet<quint16> &accepted)
{
    const PTPContainer command = makeCommand(operation, parameters);
    PTPContainer reply;
    try {
        m_pipe->write(command.encode());
        reply = readReply(command.transactionID, responseLimit);
    } catch (const MTPError &e) {
        log(describeCommand(operation, &command) + ": stopped: " + e.plainDescription());
        throw;
    }
    checkResponse(reply, quint16(operation), accepted);
    return reply;
}

// Detaches the USB log first, so later transfers no longer fill the trace, then records what the
// traced reply showed about split headers.
void MTPSession::endReplyLog()
{
    m_pipe->setTransferLog({});
    log(QStringLiteral("  device sends its data header separately: ") +
        (m_deviceSplitsHeaders ? "yes" : "no"));
}

// Returns the payload of the data phase. A device may skip that phase and respond at once, usually
// to refuse; checkResponse then throws, or an OK response gives an empty result.
QByteArray MTPSession::transactIn(MTPOperation operation, const QList<quint32> &parameters, qint64 limit)
{
    const PTPContainer command = makeCommand(operation, parameters);
    const bool usbTrace = !m_loggedReplyShape && (operation == MTPOperation::getObjectHandles ||
                                                  operation == MTPOperation::getObjectInfo);
    // Set before the transfer starts, so a first attempt that fails is not traced a second time.
    if (usbTrace) {
        m_loggedReplyShape = true;
        m_pipe->setTransferLog(usbTraceSink());
        log(describeCommand(operation, &command) + ": USB transfers of the reply:");
    }
    try {
        PTPContainer first;
        PTPContainer response;
        QByteArray result;
        try {
            m_pipe->write(command.encode());
            // The limit is raised to at least responseLimit because the first container may be a
            // plain response, which must fit even when the caller allows very little data.
            first = readReply(command.transactionID, std::max(limit, responseLimit));
            if (first.kind == PTPContainerKind::data) {
                result = std::move(first.payload);
                response = readReply(command.transactionID, responseLimit);
            } else {
                response = std::move(first);
            }
        } catch (const MTPError &e) {
            log(describeCommand(operation, &command) + ": stopped: " + e.plainDescription());
            throw;
        }
        checkResponse(response, quint16(operation));
        if (usbTrace)
            endReplyLog();
        return result;
    } catch (...) {
        // Covers a refused response as well as a broken transfer, so the USB log never stays
        // attached after an error.
        if (usbTrace)
            endReplyLog();
        throw;
    }
}

// The zero in the middle is PTP's object format filter and means that all formats are listed.
QList<quint32> MTPSession::getObjectHandles(quint32 storageID, quint32 parent)
{
    const QByteArray data = transactIn(MTPOperation::getObjectHandles, {storageID, 0, parent});
    PTPReader reader(data);
    return reader.readUInt32Array();
}

// Streams the payload to the sink as it arrives instead of building a container, so memory use
// does not grow with the file.
void MTPSession::receiveDataPhase(const Sink &sink, const Progress &progress)
{
    QByteArrayView chunk = readChunk();
    noteHeaderSplit(chunk);
    const auto length = PTPContainer::announcedLength(chunk);
    if (!length || *length < 12)
        throw MTPError::protocolError(QStringLiteral("Device sent a malformed reply"));
    const quint16 type = qFromLittleEndian<quint16>(chunk.constData() + 4);
    // A response in place of data normally means a refusal. It is completed and checked so that
    // the device's own error is thrown; an OK without data still fails on the line after.
    if (type == quint16(PTPContainerKind::response)) {
        checkAnnouncedLength(chunk, responseLimit);
        QByteArray response;
        appendReceived(response, chunk);
        while (response.size() < qint64(*length))
            appendReceived(response, readChunk());
        checkResponse(PTPContainer::decode(response), quint16(MTPOperation::getObject));
        throw MTPError::protocolError(QStringLiteral("Device sent no file data"));
    }
    if (type != quint16(PTPContainerKind::data))
        throw MTPError::protocolError(QStringLiteral("Expected file data"));

    // Lengths under 12 were rejected above, so this cannot wrap. An announced 1036 leaves 1024
    // bytes of file; an announced 12 is an empty file, and the loop ends without calling sink or
    // progress.
    const quint64 expected = *length - 12;
    quint64 received = 0;
    QByteArrayView piece = chunk.sliced(12);
    while (true) {
        // The first piece is empty when the device sent its header separately, so the loop simply
        // reads on.
        if (!piece.isEmpty()) {
            received += quint64(piece.size());
            // Checked before the sink is called, so the sink never gets more than the announced
            // size.
            if (received > expected)
                throw MTPError::protocolError("received " + QString::number(received) + " of " +
                                              QString::number(expected) + " bytes");
            sink(piece);
            if (progress)
                progress(std::min(received, expected), expected);
        }
        if (received == expected)
            return;
        piece = readChunk();
    }
}

// The closing response is checked only after the sink has had all the data. A throw can therefore
// come after a seemingly complete file, and the caller should trust the bytes only when this
// returns.
void MTPSession::getObject(quint32 handle, const Sink &sink, const Progress &progress)
{
    const PTPContainer command = makeCommand(MTPOperation::getObject, {handle});
    m_pipe->write(command.encode());
    receiveDataPhase(sink, progress);
    checkResponse(readContainer(responseLimit), quint16(MTPOperation::getObject));
}

QByteArray MTPSession::getObjectBytes(quint32 handle, qint64 limit)
{
    QByteArray bytes;
    getObject(handle, [&](QByteArrayView piece) {
        // Checked before each append, so the buffer never holds more than limit bytes.
        if (bytes.size() + piece.size() > limit)
            throw MTPError::protocolError("File is larger than the " + QString::number(limit) +
                                          " bytes read into memory");
        appendReceived(bytes, piece);
    });
    return bytes;
}

// Sends command, header and payload, then waits for the response. The producer pushes exactly
// total bytes into the sink it is given; the sink regroups them into packet-sized writes.
PTPContainer MTPSession::transactOut(MTPOperation operation, const QList<quint32> &parameters, quint64 total,
                                     const Progress &progress, const Producer &producer)
{
    const PTPContainer command = makeCommand(operation, parameters);
    const bool traceUSB = operation == MTPOperation::sendObjectInfo;
    if (traceUSB)
        m_pipe->setTransferLog(usbTraceSink());
    // A destructor does this so that the log is detached on every way out, including exceptions
    // from the producer.
    struct RemoveLog
    {
        MTPPipe *pipe;
        bool on;
        ~RemoveLog()
        {
            if (on)
                pipe->setTransferLog({});
        }
    } removeLog{m_pipe.get(), traceUSB};

    try {
        m_pipe->write(command.encode());
    } catch (const MTPError &e) {
        log(describeCommand(operation, &command) + ": stopped: " + e.plainDescription());
        throw;
    }
    if (total > quint64(PTPContainer::maxPayloadLength))
        throw MTPError::protocolError("A file of " + QString::number(total) +
                                      " bytes is too large for the device");

    // Repeats the command's transaction ID, which ties the data to the command. The length counts
    // the header's own 12 bytes.
    const QByteArray header =
        ptpHeader(quint32(total + 12), PTPContainerKind::data, quint16(operation), command.transactionID);
    // Every mode but automatic sends the header alone; automatic follows what noteHeaderSplit
    // learned from the device.
    const bool separate = m_sendMode != MTPSendMode::automatic || m_deviceSplitsHeaders;
    const bool zlpAlways = m_sendMode == MTPSendMode::splitZLP || m_sendMode == MTPSendMode::splitZLPDate;
    log("  send mode: " + mtpSendModeRawValue(m_sendMode) + ", header " +
        (separate ? "separate" : "with data") +
        (m_sendMode == MTPSendMode::automatic
             ? (m_deviceSplitsHeaders ? QStringLiteral(" (device splits)")
                                      : QStringLiteral(" (device doesn't split)"))
             : QString()) +
        (zlpAlways ? QStringLiteral(", zero-length packet at end") : QString()));

    // At least 1, because it is used as a divisor below.
    const quint64 packet = quint64(std::max(1, m_pipe->maxPacketSize()));
    const quint64 fullLength = total + 12;
    quint64 sent = 0;
    QByteArray pending;
    bool zlp = false;
    // Tells the trace how far the data got. The count includes the 12 header bytes, hence
    // fullLength and not total.
    auto stopped = [&](const QString &error) {
        log("  data phase stopped after " + QString::number(sent) + " of " + QString::number(fullLength) +
            " bytes: " + error);
    };

    if (separate) {
        try {
            m_pipe->write(header);
        } catch (const MTPError &e) {
            stopped(e.plainDescription());
            throw;
        }
        sent = 12;
        // USB marks the end of a transfer with a short packet, so a payload that fills its last
        // packet needs an empty one after it. With 512-byte packets, 1024 bytes need it and 1000
        // do not. An empty payload needs none unless the mode always sends one.
        zlp = zlpAlways || (total > 0 && total % packet == 0);
    } else {
        pending = header;
        // Here header and payload form one transfer, so the sum counts: 500 bytes plus 12 fill a
        // 512-byte packet exactly and need the empty packet.
        zlp = zlpAlways || fullLength % packet == 0;
    }

    // Counts payload bytes taken from the producer, while sent counts bytes written to the pipe,
    // header included. The two differ while bytes wait in pending.
    quint64 handed = 0;
    auto writeWhole = [&](QByteArrayView bytes) {
        m_pipe->write(bytes);
        sent += quint64(bytes.size());
        if (progress)
            progress(handed, total);
    };
    const Sink sink = [&](QByteArrayView chunk) {
        if (handed + quint64(chunk.size()) > total) {
            // Never put more on the wire than the header announced.
            throw MTPError::protocolError("sent " + QString::number(handed + quint64(chunk.size())) + " of " +
                                          QString::number(total) + " bytes");
        }
        handed += quint64(chunk.size());
        // With nothing waiting, a large chunk is written straight from the producer's memory and
        // only its tail is copied. At 512-byte packets, a chunk of 70000 splits into 69632 and a
        // tail of 368.
        if (pending.isEmpty()) {
            const qint64 whole = chunk.size() - qint64(quint64(chunk.size()) % packet);
            if (whole >= writeChunkSize) {
                writeWhole(chunk.first(whole));
                pending = chunk.sliced(whole).toByteArray();
                return;
            }
        }
        pending.append(chunk);
        // Only whole packets are written before the end, since a short one in the middle would
        // tell the device that the transfer is over.
        const qint64 whole = pending.size() - qint64(quint64(pending.size()) % packet);
        if (whole >= writeChunkSize) {
            writeWhole(QByteArrayView(pending).first(whole));
            pending.remove(0, whole);
        }
    };

    try {
        producer(sink);
        // Checked before the tail is written, so a producer that delivers too little is reported
        // as an error and not as a finished transfer.
        if (handed != total)
            throw MTPError::protocolError("sent " + QString::number(handed) + " of " +
                                          QString::number(total) + " bytes");
        if (!pending.isEmpty()) {
            m_pipe->write(pending);
            sent += quint64(pending.size());
            pending.clear();
        }
        if (zlp)
            m_pipe->write(QByteArrayView());
    } catch (const MTPError &e) {
        stopped(e.plainDescription());
        // Rethrown unchanged after logging; the handler below does the same for exceptions of
        // other types that the producer may raise.
        throw;
    } catch (...) {
        stopped(describeMTPFailure(std::current_exception()));
        throw;
    }
    log("  data phase: " + QString::number(sent) + " bytes" +
        (zlp ? QStringLiteral(" + zero-length packet") : QString()));
    // Reports completion even when no large write happened, as with small files. For an empty
    // payload both numbers are 0, so a callback must not divide by the total unchecked.
    if (progress)
        progress(total, total);

    // The device may take long to store what it got; wait for the reply longer than usual.
    double raised = 0;
    // Takes the larger value, so a base of 10 seconds becomes 30 here, while a base of 45 stays
    // 45.
    if (operation == MTPOperation::sendObjectInfo)
        raised = std::max(30.0, m_baseTimeout);
    else if (operation == MTPOperation::sendObject)
        raised = std::max(90.0, m_baseTimeout);
    // Restores the base timeout after a failed wait too, so the next operation does not inherit
    // the long one.
    struct RestoreTimeout
    {
        MTPPipe *pipe;
        double base;
        bool on;
        ~RestoreTimeout()
        {
            if (on)
                pipe->setTimeoutSeconds(base);
        }
    } restore{m_pipe.get(), m_baseTimeout, raised > 0};
    if (raised > 0)
        m_pipe->setTimeoutSeconds(raised);

    PTPContainer reply;
    try {
        reply = readReply(command.transactionID, responseLimit);
    } catch (const MTPError &e) {
        log(describeCommand(operation, &command) + ": stopped: " + e.plainDescription());
        throw;
    }
    checkResponse(reply, quint16(operation));
    return reply;
}

// Announces a new file or folder and returns the handle the device gave it. The dataset goes
// through transactOut as a small data phase of its own.
quint32 MTPSession::sendObjectInfo(quint32 storageID, quint32 parent, const QString &name, quint32 size,
                                   bool isFolder)
{
    const QString date = objectInfoDateString(QDateTime::currentDateTime(), QTimeZone::systemTimeZone());
    // Dates are left out by default. m_sendDates fills both and takes precedence; the splitZLPDate
    // mode fills only the modification date.
    std::optional<QString> capture, modification;
    if (m_sendDates) {
        capture = modification = date;
    } else if (m_sendMode == MTPSendMode::splitZLPDate) {
        modification = date;
    }
    const QByteArray dataset =
        MTPObjectInfo::dataset(storageID, parent, name, size, isFolder, capture, modification);
    if (m_sendDates)
        log("SendObjectInfo: capture and modification dates set to " + date + " (MTPSendDates)");
    log("SendObjectInfo dataset (" + QString::number(dataset.size()) +
        " bytes): " + MTPObjectInfo::traceDump(dataset));
    log(QStringLiteral("SendObjectInfo: storage 0x%1, parent 0x%2, %3, size %4, name of %5 characters")
            .arg(QString::number(storageID, 16).toUpper().rightJustified(8, QLatin1Char('0')),
                 QString::number(parent, 16).toUpper().rightJustified(8, QLatin1Char('0')),
                 isFolder ? QStringLiteral("folder") : QStringLiteral("format 0x3000"), QString::number(size),
                 QString::number(name.size())));
    const PTPContainer response =
        transactOut(MTPOperation::sendObjectInfo, {storageID, parent}, quint64(dataset.size()), {},
                    [&](const Sink &sink) { sink(dataset); });
    const auto parameters = PTPContainer::responseParameters(response.payload);
    // The response lists storage, parent and new handle in that order, so fewer than three values
    // means there is no handle to return.
    if (parameters.size() < 3)
        throw MTPError::protocolError(QStringLiteral("Device did not return a handle for the new file"));
    return parameters[2];
}

MTPDeviceInfo MTPSession::getDeviceInfo()
{
    return MTPDeviceInfo::parse(transactIn(MTPOperation::getDeviceInfo, {}));
}

// Accepts 0x201E, PTP's code for a session that is already open, so a session left over on the
// device can be used. m_isOpen changes only after success, which lets openSession itself go out
// with transaction ID 0.
void MTPSession::openSession()
{
    transact(MTPOperation::openSession, {1}, {0x201E});
    m_isOpen = true;
}

// Does not throw when the device fails to answer, and without an open session it sends nothing, so
// it can be called repeatedly.
void MTPSession::closeSession()
{
    if (m_isOpen) {
        try {
            transact(MTPOperation::closeSession, {});
        } catch (...) {
            // A device that no longer answers is closed all the same.
        }
    }
    m_isOpen = false;
}

// The order matters: the CloseSession command still needs the pipe.
void MTPSession::close()
{
    closeSession();
    m_pipe->close();
}

QList<quint32> MTPSession::getStorageIDs()
{
    const QByteArray data = transactIn(MTPOperation::getStorageIDs, {});
    PTPReader reader(data);
    return reader.readUInt32Array();
}

// The storage ID is passed to the parser as well, because the dataset in the reply does not
// contain it.
MTPStorageInfo MTPSession::getStorageInfo(quint32 storageID)
{
    return MTPStorageInfo::parse(transactIn(MTPOperation::getStorageInfo, {storageID}), storageID);
}

// As with storage, the handle comes from the request, since the ObjectInfo dataset does not carry
// it.
MTPObjectInfo MTPSession::getObjectInfo(quint32 handle)
{
    return MTPObjectInfo::parse(transactIn(MTPOperation::getObjectInfo, {handle}), handle);
}

} // namespace fq
