/*
 * Plays an MTP device behind a byte pipe: the host's write() and read() meet an in-memory tree of
 * storages, folders and files. A command that write() decodes is either answered at once or, for
 * sendObjectInfo and sendObject, held until its data phase has come in. answer() then works on the
 * tree, and queueReply() puts the resulting transfers into m_in, from which read() serves them.
 * Rules registered beforehand bend replies: rulesFor() folds the matching ones into a Reply that
 * travels with the command. Faults end in strike(), which throws.
 */
#include "common/fakemtpdevice.h"

#include "mtp/mtptypes.h"
#include "mtp/ptpcontainer.h"

#include <QtEndian>
#include <cstring>

namespace fq {

qint64 FakeMTPDevice::Transfer::size() const
{
    // The offset is the part of the first piece already read. Pieces of 12 and 5 bytes with an
    // offset of 4 leave 13.
    qint64 n = -offset;
    for (const auto &p : parts)
        n += p.size();
    return n;
}

FakeMTPDevice::FakeMTPDevice()
{
    addStorage(0x00010001, QStringLiteral("Internal Storage"));
}

FakeMTPDevice::~FakeMTPDevice()
{
    m_latch.release(1000);
}

void FakeMTPDevice::addStorage(quint32 id, const QString &description, quint64 freeSpace)
{
    storages << Storage{id, description, QString(), 8'000'000'000, freeSpace, false};
}

static QStringList pathParts(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Walks the path from the root, whose parent handle is 0, and creates the folders that are
// missing, so calling it again with the same path gives the same handle. An empty path gives 0.
quint32 FakeMTPDevice::addFolder(const QString &path, quint32 storageID)
{
    quint32 parent = 0;
    for (const QString &part : pathParts(path)) {
        std::optional<quint32> found;
        for (quint32 h : std::as_const(m_order)) {
            const Object &o = m_objects[h];
            if (o.storageID == storageID && o.parent == parent && o.name == part) {
                found = h;
                break;
            }
        }
        if (!found) {
            Object o{newHandle(), storageID, parent, part, true, {}, std::nullopt};
            m_objects.insert(o.handle, o);
            m_order << o.handle;
            found = o.handle;
        }
        parent = *found;
    }
    return parent;
}

// The path must hold at least one name, since takeLast() needs an element. Missing folders are
// created, but an existing file of that name is not replaced: a second call adds a second object,
// and find() keeps returning the first.
quint32 FakeMTPDevice::addFile(const QString &path, const QByteArray &bytes, quint32 storageID)
{
    QStringList parts = pathParts(path);
    const QString name = parts.takeLast();
    const quint32 parent = parts.isEmpty() ? 0 : addFolder(parts.join(QLatin1Char('/')), storageID);
    Object o{newHandle(), storageID, parent, name, false, bytes, std::nullopt};
    m_objects.insert(o.handle, o);
    m_order << o.handle;
    return o.handle;
}

std::optional<quint32> FakeMTPDevice::find(const QString &path, quint32 storageID) const
{
    quint32 parent = 0;
    for (const QString &part : pathParts(path)) {
        std::optional<quint32> found;
        for (const Object &o : children(storageID, parent))
            if (o.name == part) {
                found = o.handle;
                break;
            }
        if (!found)
            return std::nullopt;
        parent = *found;
    }
    // An empty path comes out here as 0, the root, and not as nullopt.
    return parent;
}

std::optional<FakeMTPDevice::Object> FakeMTPDevice::object(quint32 handle) const
{
    auto it = m_objects.constFind(handle);
    if (it == m_objects.constEnd())
        return std::nullopt;
    return *it;
}

// Goes through m_order and not the map, so children come in the order they were created. The
// handle lists sent to the host and the first match in find() rest on that.
QList<FakeMTPDevice::Object> FakeMTPDevice::children(quint32 storageID, quint32 parent) const
{
    QList<Object> list;
    for (quint32 h : m_order) {
        const Object &o = m_objects[h];
        if (o.storageID == storageID && o.parent == parent)
            list << o;
    }
    return list;
}

void FakeMTPDevice::removeTree(quint32 handle)
{
    // children() returns a list of its own, so the recursion may shrink m_order meanwhile. The
    // object itself must go last, because its storage ID is needed to find the children.
    for (const Object &child : children(m_objects[handle].storageID, handle))
        removeTree(child.handle);
    m_objects.remove(handle);
    m_order.removeAll(handle);
}

void FakeMTPDevice::removeObject(quint32 handle)
{
    // The check matters because operator[] on the map would create an empty object for an unknown
    // handle.
    if (m_objects.contains(handle))
        removeTree(handle);
}

void FakeMTPDevice::renameObject(quint32 handle, const QString &name)
{
    if (m_objects.contains(handle))
        m_objects[handle].name = name;
}

// Changes only the size that getObjectInfo states; getObject still sends the real bytes, so the
// two can be made to disagree.
void FakeMTPDevice::setReportedSize(quint32 handle, quint32 size)
{
    if (m_objects.contains(handle))
        m_objects[handle].reportedSize = size;
}

QList<FakeMTPDevice::Command> FakeMTPDevice::commands() const
{
    return m_commands;
}

QList<quint16> FakeMTPDevice::operations() const
{
    QList<quint16> ops;
    for (const auto &c : m_commands)
        ops << c.code;
    return ops;
}

QList<qint64> FakeMTPDevice::outLengths() const
{
    return m_outLengths;
}

QList<double> FakeMTPDevice::readTimeouts() const
{
    return m_readTimeouts;
}

// Empties the records only. The rules stay, and so do the call counts in m_calls, so a rule's call
// number goes on counting from the device's first command.
void FakeMTPDevice::clearRecords()
{
    m_commands.clear();
    m_outLengths.clear();
    m_readTimeouts.clear();
}

// With a code set, answer() skips the operation altogether: the object tree and the session stay
// as they are and no data phase is sent, even if the code is 0x2001.
void FakeMTPDevice::respondWith(quint16 operation, quint16 code, int call)
{
    m_rules << Rule{operation, call, [code](Reply &r) { r.code = code; }};
}

void FakeMTPDevice::emptyReadsBefore(quint16 operation, int count, int call)
{
    m_rules << Rule{operation, call, [count](Reply &r) { r.emptyReads = count; }};
}

// The stale replies carry the transaction IDs just before the current one: two of them ahead of
// transaction 7 have the IDs 6 and 5.
void FakeMTPDevice::staleRepliesBefore(quint16 operation, int count, int call)
{
    m_rules << Rule{operation, call, [count](Reply &r) { r.stale = count; }};
}

void FakeMTPDevice::eventBefore(quint16 operation, int call)
{
    m_rules << Rule{operation, call, [](Reply &r) { r.event = true; }};
}

void FakeMTPDevice::wrongTransactionID(quint16 operation, int call)
{
    m_rules << Rule{operation, call, [](Reply &r) { r.wrongID = true; }};
}

// For the two sending operations a byte of 0 or more counts the host's data phase; for the others
// it counts what the host reads. Both counts include the 12-byte header. A negative byte drops the
// whole reply, after any data phase has been taken in.
void FakeMTPDevice::faultAt(Fault fault, quint16 operation, qint64 byte, int call)
{
    m_rules << Rule{operation, call, [fault, byte](Reply &r) {
                        r.fault = fault;
                        r.faultByte = byte;
                    }};
}

// Alters the bytes sent but not the length in the header. For a 100-byte payload the header says
// 112 either way, while a delta of -30 delivers 70 bytes and one of 5 delivers 105.
void FakeMTPDevice::dataPhaseDelta(quint16 operation, qint64 delta, int call)
{
    m_rules << Rule{operation, call, [delta](Reply &r) { r.delta = delta; }};
}

// The reverse of dataPhaseDelta(): the header states this length, and the payload keeps its real
// size.
void FakeMTPDevice::announceLength(quint16 operation, quint32 length, int call)
{
    m_rules << Rule{operation, call, [length](Reply &r) { r.announced = length; }};
}

// Leaves by an exception in every case, which the callers rely on: nothing after their call to it
// runs.
void FakeMTPDevice::strike(Fault fault)
{
    switch (fault) {
    case Fault::timeout:
        throw MTPError::timeout();
    case Fault::unplug:
        // The flag stays set, so each later read() or write() throws disconnected as well.
        m_unplugged = true;
        throw MTPError::disconnected();
    case Fault::stall:
        // Signals that the stall has begun, then blocks this thread until m_latch gets a permit;
        // only then does the host see a timeout.
        m_stalled.release();
        m_latch.acquire();
        throw MTPError::timeout();
    }
    throw MTPError::timeout();
}

FakeMTPDevice::Reply FakeMTPDevice::rulesFor(const Command &command)
{
    // Calls are counted per operation code starting at 1, which leaves 0 free to mean every call.
    const int call = ++m_calls[command.code];
    Reply reply;
    // Rules apply in the order they were added, so of two that set the same field the later one
    // wins.
    for (const Rule &rule : std::as_const(m_rules))
        if (rule.operation == command.code && (rule.call == 0 || rule.call == call))
            rule.apply(reply);
    return reply;
}

void FakeMTPDevice::write(QByteArrayView bytes)
{
    if (m_unplugged)
        throw MTPError::disconnected();
    // Recorded before any fault can strike, so a write that fails is listed too, with the length
    // requested.
    m_outLengths << bytes.size();
    auto logged = [&](qint64 written) {
        if (m_log)
            m_log("OUT " + QString::number(bytes.size()) + " bytes requested, " + QString::number(written) +
                  " written");
    };

    if (m_dataCommand) {
        if (bytes.isEmpty()) {
            logged(0);
            return;
        }
        // A write that would pass the fault byte fails whole and none of it is counted. With the
        // fault at 12, a 12-byte header still gets through and the next write that isn't empty
        // throws.
        if (m_outFault && m_outFaultByte >= 0 && m_dataSeen + bytes.size() > m_outFaultByte) {
            logged(0);
            const Fault f = *m_outFault;
            // The fault and the pending command are cleared before the throw, so the next write is
            // read as a new command.
            m_outFault.reset();
            m_dataCommand.reset();
            strike(f);
        }
        // Collect the header, then the payload.
        qint64 at = 0;
        // The host may send the header alone, in pieces, or together with payload. Up to 12 bytes
        // are gathered here, and the first four give the length of the whole container, header
        // included.
        if (m_headerBytes.size() < 12) {
            const qint64 take = std::min<qint64>(12 - m_headerBytes.size(), bytes.size());
            m_headerBytes.append(bytes.first(take).toByteArray());
            at = take;
            if (m_headerBytes.size() == 12)
                m_dataLength = qFromLittleEndian<quint32>(m_headerBytes.constData());
        }
        const QByteArrayView rest = bytes.sliced(at);
        m_dataSeen += bytes.size();
        // Unless keepSentData is set, a sent file is only copied over m_scratch, which grows no
        // larger than the largest write. Its size survives in m_dataSeen.
        if (m_dataCommand->code != quint16(MTPOperation::sendObject) || keepSentData) {
            m_dataBytes.append(rest.toByteArray());
        } else {
            if (m_scratch.size() < rest.size())
                m_scratch.resize(rest.size());
            std::memcpy(m_scratch.data(), rest.data(), size_t(rest.size()));
        }
        logged(bytes.size());
        // A 5-byte file announces 17 bytes: after the 12-byte header the phase is still open, and
        // the 5 bytes that follow complete it.
        if (m_dataLength && m_dataSeen >= qint64(*m_dataLength)) {
            // Copied because the reset on the next line destroys the original, which answer()
            // still needs.
            const Command command = *m_dataCommand;
            m_dataCommand.reset();
            answer(command, m_dataReply, m_dataBytes);
            m_dataBytes.clear();
        }
        return;
    }
    logged(bytes.size());
    if (bytes.isEmpty())
        return; // a zero-length packet between transactions
    const PTPContainer container = PTPContainer::decode(bytes);
    Command command{container.code, container.transactionID,
                    PTPContainer::responseParameters(container.payload)};
    m_commands << command;
    // The hook runs before the rules are looked up, so a rule or an object it adds already counts
    // for this command.
    if (onCommand)
        onCommand(*this, command);
    const Reply reply = rulesFor(command);
    // These two have a data phase from the host, so nothing is answered yet; the reply is kept and
    // all state of the phase starts afresh.
    if (command.code == quint16(MTPOperation::sendObjectInfo) ||
        command.code == quint16(MTPOperation::sendObject)) {
        m_dataCommand = command;
        m_dataReply = reply;
        m_dataBytes.clear();
        m_headerBytes.clear();
        m_dataSeen = 0;
        m_dataLength.reset();
        m_outFault.reset();
        m_outFaultByte = -1;
        if (reply.fault && reply.faultByte >= 0) {
            m_outFault = reply.fault;
            m_outFaultByte = reply.faultByte;
        }
        return;
    }
    answer(command, reply, {});
}

// Hands out bytes from the front transfer only, so two transfers never merge in one read. Nothing
// here waits for the timeout: it is recorded, and an empty queue throws at once.
qint64 FakeMTPDevice::read(char *buffer, qint64 maxLength)
{
    m_readTimeouts << m_timeout;
    if (m_unplugged)
        throw MTPError::disconnected();
    // Takes the fault by value because m_inFault is reset before strike() needs it. The reset
    // makes a fault strike once.
    auto failRead = [&](Fault f) {
        if (m_log)
            m_log("IN nothing came back within " + QString::number(qint64(m_timeout)) + " s, 0 bytes");
        m_inFault.reset();
        m_inBudget = -1;
        strike(f);
    };
    // Checked before the queue, because the transfers behind the fault may still be waiting there.
    if (m_inFault && m_inBudget == 0)
        failRead(*m_inFault);
    if (m_in.empty()) {
        if (m_inFault)
            failRead(*m_inFault);
        failRead(Fault::timeout);
    }
    Transfer &front = m_in.front();
    qint64 take = std::min(maxLength, front.size());
    if (m_inFault && m_inBudget >= 0)
        take = std::min(take, m_inBudget);
    qint64 done = 0;
    while (done < take) {
        const QByteArray &part = front.parts.first();
        const qint64 n = std::min<qint64>(take - done, part.size() - front.offset);
        std::memcpy(buffer + done, part.constData() + front.offset, size_t(n));
        done += n;
        front.offset += n;
        if (front.offset == part.size()) {
            front.parts.removeFirst();
            front.offset = 0;
        }
    }
    // The size test also removes a zero-length transfer, whose empty piece the loop above never
    // reaches, and one left with only an empty payload.
    if (front.parts.isEmpty() || front.size() == 0)
        m_in.pop_front();
    if (m_inFault && m_inBudget >= 0)
        m_inBudget -= done;
    if (m_log)
        m_log("IN " + QString::number(done) + " bytes" + (done == 0 ? " (zero-length packet)" : ""));
    return done;
}

static QByteArray deviceInfoDataset(const FakeMTPDevice &d)
{
    QByteArray b;
    auto u16 = [&](quint16 v) {
        char x[2];
        qToLittleEndian(v, x);
        b.append(x, 2);
    };
    auto u32 = [&](quint32 v) {
        char x[4];
        qToLittleEndian(v, x);
        b.append(x, 4);
    };
    // An array is a 32-bit count followed by its 16-bit values, so an empty one still takes four
    // bytes.
    auto u16array = [&](const QList<quint16> &values) {
        u32(quint32(values.size()));
        for (quint16 v : values)
            u16(v);
    };
    u16(100);
    u32(6);
    u16(100);
    b.append(encodePTPString(QStringLiteral("microsoft.com: 1.0;")));
    u16(0);
    u16array({0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1007, 0x1008, 0x1009, 0x100B, 0x100C, 0x100D});
    u16array({0x4002, 0x4003});
    u16array({0xD402});
    u16array({});
    u16array({0x3000, 0x3001});
    b.append(encodePTPString(d.manufacturer));
    b.append(encodePTPString(d.model));
    b.append(encodePTPString(d.deviceVersion));
    // The serial number comes last, so without one the dataset simply ends here and no other field
    // moves.
    if (d.serialNumber)
        b.append(encodePTPString(*d.serialNumber));
    return b;
}

static QByteArray storageInfoDataset(const FakeMTPDevice::Storage &s)
{
    // The fixed part is 2 + 2 + 2 + 8 + 8 + 4 = 26 bytes; the two strings vary in length and
    // follow it.
    QByteArray b(26, '\0');
    qToLittleEndian<quint16>(3, b.data());     // fixed RAM
    qToLittleEndian<quint16>(2, b.data() + 2); // hierarchical
    qToLittleEndian<quint16>(0, b.data() + 4); // read-write
    qToLittleEndian<quint64>(s.maxCapacity, b.data() + 6);
    qToLittleEndian<quint64>(s.freeSpace, b.data() + 14);
    qToLittleEndian<quint32>(0xFFFFFFFF, b.data() + 22);
    b.append(encodePTPString(s.description));
    b.append(encodePTPString(s.volumeLabel));
    return b;
}

// Serves storage IDs as well as object handles. Three entries make 16 bytes: the count, then four
// bytes each.
static QByteArray handleArray(const QList<quint32> &handles)
{
    QByteArray b(4 + 4 * handles.size(), '\0');
    qToLittleEndian<quint32>(quint32(handles.size()), b.data());
    for (int i = 0; i < handles.size(); ++i)
        qToLittleEndian<quint32>(handles[i], b.data() + 4 + 4 * i);
    return b;
}

void FakeMTPDevice::answer(const Command &command, const Reply &reply, const QByteArray &data)
{
    const auto operation = mtpOperationFromCode(command.code);
    // Parameters the host left out read as 0.
    const quint32 p0 = command.parameters.value(0), p2 = command.parameters.value(2);
    quint16 code = 0x2001;
    QList<quint32> parameters;
    std::optional<QByteArray> payload;
    auto storageKnown = [&](quint32 id) {
        for (const auto &s : std::as_const(storages))
            if (s.id == id)
                return true;
        return false;
    };

    if (reply.code) {
        code = *reply.code;
    } else if (!operation) {
        code = 0x2005;
    } else {
        switch (*operation) {
        case MTPOperation::getDeviceInfo:
            payload = deviceInfoDataset(*this);
            break;
        case MTPOperation::openSession:
            // Opening twice is refused, and m_opens counts only the sessions really opened.
            if (m_sessionOpen) {
                code = 0x201E;
            } else {
                m_sessionOpen = true;
                ++m_opens;
            }
            break;
        case MTPOperation::closeSession:
            m_sessionOpen = false;
            ++m_closes;
            break;
        case MTPOperation::getStorageIDs: {
            QList<quint32> ids;
            for (const auto &s : std::as_const(storages))
                ids << s.id;
            payload = handleArray(ids);
            break;
        }
        case MTPOperation::getStorageInfo: {
            // Starts from the error and clears it on a match, so an unreadable storage answers
            // like an unknown one although getStorageIDs still lists it.
            code = 0x2008;
            for (const auto &s : std::as_const(storages))
                if (s.id == p0 && !s.unreadable) {
                    code = 0x2001;
                    payload = storageInfoDataset(s);
                }
            break;
        }
        case MTPOperation::getObjectHandles: {
            if (!storageKnown(p0)) {
                code = 0x2008;
                break;
            }
            // The host names the root by mtpRootHandle, while the objects here store 0 as their
            // parent; a plain 0 from the host lists the root too.
            const quint32 parent = p2 == mtpRootHandle ? 0 : p2;
            if (parent != 0 && !m_objects.contains(parent)) {
                code = 0x2009;
                break;
            }
            QList<quint32> handles;
            for (const Object &o : children(p0, parent))
                handles << o.handle;
            payload = handleArray(handles);
            break;
        }
        case MTPOperation::getObjectInfo: {
            const auto o = object(p0);
            if (!o) {
                code = 0x2009;
                break;
            }
            payload = MTPObjectInfo::dataset(o->storageID, o->parent, o->name,
                                             o->reportedSize.value_or(quint32(o->bytes.size())), o->folder);
            break;
        }
        case MTPOperation::getObject: {
            const auto o = object(p0);
            if (!o || o->folder) {
                code = 0x2009;
                break;
            }
            payload = o->bytes;
            break;
        }
        case MTPOperation::deleteObject:
            if (!m_objects.contains(p0)) {
                code = 0x2009;
                break;
            }
            removeObject(p0);
            break;
        case MTPOperation::sendObjectInfo: {
            MTPObjectInfo info;
            try {
                info = MTPObjectInfo::parse(data, 0);
            } catch (const MTPError &) {
                code = 0x2002; // a real device refuses a dataset it cannot read
                break;
            }
            const quint32 parent =
                command.parameters.value(1) == mtpRootHandle ? 0 : command.parameters.value(1);
            Object o{newHandle(), p0, parent, info.filename, info.isFolder(), {}, std::nullopt};
            // Until the bytes arrive, the file reports the size the host announced.
            if (!info.isFolder())
                o.reportedSize = info.size;
            m_objects.insert(o.handle, o);
            m_order << o.handle;
            // Ties the next sendObject to this object, as that command doesn't name a handle
            // itself.
            m_lastCreated = o.handle;
            // The reply can be cut to fewer parameters: with 2, the host gets the storage and the
            // parent but not the new handle. The parent goes back as it was sent, not turned into
            // 0.
            parameters = QList<quint32>{p0, command.parameters.value(1), o.handle}.first(
                std::clamp(m_sendObjectInfoParameters, 0, 3));
            break;
        }
        case MTPOperation::sendObject:
            if (!m_lastCreated || !m_objects.contains(*m_lastCreated)) {
                code = 0x2007; // no valid ObjectInfo
                break;
            }
            // Without keepSentData the data is empty here, so the object has no bytes and reports
            // only the number received, less the 12-byte header.
            m_objects[*m_lastCreated].bytes = data;
            if (!keepSentData)
                m_objects[*m_lastCreated].reportedSize = quint32(m_dataSeen - 12);
            else
                m_objects[*m_lastCreated].reportedSize.reset();
            // Each sendObjectInfo is good for one completed sendObject. If a rule's code or a
            // fault during the data phase stopped the upload, this isn't reached and the host may
            // send again.
            m_lastCreated.reset();
            break;
        case MTPOperation::setObjectPropValue:
            code = 0x2005;
            break;
        }
    }
    if (code != 0x2001)
        payload.reset();
    queueReply(command, reply, code, parameters, payload);
}

void FakeMTPDevice::queueReply(const Command &command, const Reply &reply, quint16 code,
                               const QList<quint32> &parameters, const std::optional<QByteArray> &data)
{
    // The shifted ID goes into both the data header and the response: transaction 7 answers as
    // 1007.
    const quint32 id = reply.wrongID ? command.transactionID + 1000 : command.transactionID;
    for (int i = 0; i < reply.emptyReads; ++i)
        m_in.push_back(Transfer{{QByteArray()}});
    for (int i = 0; i < reply.stale; ++i)
        m_in.push_back(Transfer{{PTPContainer::withParameters(PTPContainerKind::response, 0x2001,
                                                              command.transactionID - 1 - quint32(i), {})
                                     .encode()}});
    if (reply.event)
        m_in.push_back(
            Transfer{{PTPContainer::withParameters(PTPContainerKind::event, 0x4002, 0, {1}).encode()}});
    qint64 replyBytes = 0;
    if (data) {
        QByteArray payload = *data;
        const quint32 length = reply.announced.value_or(quint32(12 + payload.size()));
        if (reply.delta < 0)
            payload.truncate(std::max<qint64>(0, payload.size() + reply.delta));
        else if (reply.delta > 0)
            payload.append(QByteArray(reply.delta, '\x5A'));
        const QByteArray header = ptpHeader(length, PTPContainerKind::data, command.code, id);
        // As separate transfers, the header and the payload need at least two reads.
        if (m_splitHeaders) {
            m_in.push_back(Transfer{{header}});
            m_in.push_back(Transfer{{payload}});
        } else {
            m_in.push_back(Transfer{{header, payload}});
        }
        replyBytes = 12 + payload.size();
    }
    if (reply.fault) {
        // The reply is cut off: the host gets the bytes before the fault, then the fault.
        m_inFault = reply.fault;
        // With the fault at byte 20 and a 100-byte payload, the budget is 20 of 112 bytes: the
        // first large read gets 20 and the next one throws. Other transfers queued ahead use up
        // the budget too.
        m_inBudget = reply.faultByte < 0 ? 0 : std::min<qint64>(reply.faultByte, replyBytes);
        if (reply.faultByte < 0) {
            m_in.clear();
        }
        // No response is queued after a fault, so even a fault beyond the last data byte leaves
        // the host without one.
        return;
    }
    m_in.push_back(
        Transfer{{PTPContainer::withParameters(PTPContainerKind::response, code, id, parameters).encode()}});
}

// Drops unread transfers and a pending read fault, but not the session: a host that closes the
// pipe without closeSession has its next openSession refused.
void FakeMTPDevice::close()
{
    ++m_pipeCloses;
    m_in.clear();
    m_inBudget = -1;
    m_inFault.reset();
}

} // namespace fq
