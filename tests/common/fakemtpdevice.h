#pragma once

// A scripted MTP device behind the pipe interface, for tests and benchmarks. It answers from a
// model (DeviceInfo with a serial, storages, an object tree with file bytes), records every
// command and the length of every OUT transfer, and misbehaves on request: each fault is one call.
//
// It never waits for real time: a read with nothing to answer fails at once with a time-out, as
// a real transfer would after its time-out. Only a stall blocks, until the test releases it.

#include "platform/mtppipe.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

namespace fq {

class FakeMTPDevice : public MTPPipe
{
public:
    struct Object
    {
        quint32 handle = 0;
        quint32 storageID = 0;
        quint32 parent = 0; // 0 at the top of a storage
        QString name;
        bool folder = false;
        QByteArray bytes;
        // What ObjectInfo reports as the size when it should not be the byte count.
        std::optional<quint32> reportedSize;
    };
    struct Storage
    {
        quint32 id = 0;
        QString description;
        QString volumeLabel;
        quint64 maxCapacity = 0;
        quint64 freeSpace = 0;
        bool unreadable = false; // GetStorageInfo answers "Invalid storage ID"
    };
    struct Command
    {
        quint16 code = 0;
        quint32 transactionID = 0;
        QList<quint32> parameters;
    };
    enum class Fault { timeout, unplug, stall };

    // A Garmin with serial "3391234567" and one storage 0x00010001 "Internal Storage".
    FakeMTPDevice();
    ~FakeMTPDevice() override;

    // The model.
    QString manufacturer = QStringLiteral("Garmin");
    QString model = QStringLiteral("eTrex 32x");
    QString deviceVersion = QStringLiteral("2.90");
    std::optional<QString> serialNumber = QStringLiteral("3391234567");
    QList<Storage> storages;
    void addStorage(quint32 id, const QString &description, quint64 freeSpace = 1'000'000'000);
    // Creates the folders of `path` that are missing; returns the last one's handle.
    quint32 addFolder(const QString &path, quint32 storageID = 0x00010001);
    quint32 addFile(const QString &path, const QByteArray &bytes, quint32 storageID = 0x00010001);
    std::optional<quint32> find(const QString &path, quint32 storageID = 0x00010001) const;
    std::optional<Object> object(quint32 handle) const;
    QList<Object> children(quint32 storageID, quint32 parent) const;
    void removeObject(quint32 handle);
    void renameObject(quint32 handle, const QString &name);
    void setReportedSize(quint32 handle, quint32 size);
    // Data sent with SendObject is counted but not kept (for large sends in benchmarks).
    bool keepSentData = true;

    // What happened.
    QList<Command> commands() const;
    QList<quint16> operations() const;
    QList<qint64> outLengths() const;
    // The pipe time-out in force at each read, in order.
    QList<double> readTimeouts() const;
    void clearRecords();
    int opens() const { return m_opens; }
    int closes() const { return m_closes; }
    bool sessionOpen() const { return m_sessionOpen; }

    // Faults. `call` counts the calls of that operation from 1; 0 means every call.
    void respondWith(quint16 operation, quint16 code, int call = 0);
    void splitHeaders(bool on = true) { m_splitHeaders = on; }
    void emptyReadsBefore(quint16 operation, int count, int call = 0);
    void staleRepliesBefore(quint16 operation, int count, int call = 0);
    void eventBefore(quint16 operation, int call = 0);
    // Every container of the reply carries a transaction ID the host did not send.
    void wrongTransactionID(quint16 operation, int call = 0);
    // At `byte` = -1 the fault strikes at the reply; otherwise after that many bytes of the
    // operation's data phase (OUT for SendObjectInfo/SendObject, IN for the others).
    void faultAt(Fault fault, quint16 operation, qint64 byte = -1, int call = 0);
    // Sends `delta` bytes more (or fewer) data than the data header announces.
    void dataPhaseDelta(quint16 operation, qint64 delta, int call = 0);
    // Puts `length` in the data header instead of the real length.
    void announceLength(quint16 operation, quint32 length, int call = 0);
    void sendObjectInfoParameters(int count) { m_sendObjectInfoParameters = count; }
    // Runs before each command is answered, to change the model between a listing and its use.
    std::function<void(FakeMTPDevice &, const Command &)> onCommand;
    // A stalled transfer waits for this; then it fails with a time-out.
    void releaseStall() { m_latch.release(); }
    // Blocks until a transfer has stalled.
    void waitForStall() { m_stalled.acquire(); }
    bool unplugged() const { return m_unplugged; }
    void setUnplugged(bool on) { m_unplugged = on; }

    // The pipe.
    int maxPacketSize() const override { return m_maxPacketSize; }
    void setMaxPacketSize(int size) { m_maxPacketSize = size; }
    double timeoutSeconds() const override { return m_timeout; }
    void setTimeoutSeconds(double seconds) override { m_timeout = seconds; }
    void setTransferLog(TransferLog log) override { m_log = std::move(log); }
    bool hasTransferLog() const override { return bool(m_log); }
    void write(QByteArrayView bytes) override;
    qint64 read(char *buffer, qint64 maxLength) override;
    // A closed pipe lets go of the interface: what the device had left to send is gone.
    void close() override;
    int pipeCloses() const { return m_pipeCloses; }

private:
    struct Reply
    {
        std::optional<quint16> code;
        int emptyReads = 0;
        int stale = 0;
        bool event = false;
        bool wrongID = false;
        std::optional<Fault> fault;
        qint64 faultByte = -1;
        qint64 delta = 0;
        std::optional<quint32> announced;
    };
    struct Rule
    {
        quint16 operation = 0;
        int call = 0;
        std::function<void(Reply &)> apply;
    };
    struct Transfer
    {
        QList<QByteArray> parts;
        qint64 offset = 0; // into the first part
        qint64 size() const;
    };

    void answer(const Command &command, const Reply &reply, const QByteArray &data);
    void queueReply(const Command &command, const Reply &reply, quint16 code,
                    const QList<quint32> &parameters, const std::optional<QByteArray> &data);
    Reply rulesFor(const Command &command);
    [[noreturn]] void strike(Fault fault);
    void removeTree(quint32 handle);
    quint32 newHandle() { return m_nextHandle++; }

    QHash<quint32, Object> m_objects;
    QList<quint32> m_order;
    quint32 m_nextHandle = 0x100;
    std::optional<quint32> m_lastCreated;

    QList<Command> m_commands;
    QList<qint64> m_outLengths;
    QList<double> m_readTimeouts;
    QHash<quint16, int> m_calls;
    QList<Rule> m_rules;

    std::deque<Transfer> m_in;
    qint64 m_inBudget = -1; // bytes the host may still read before m_inFault strikes
    std::optional<Fault> m_inFault;

    // The data phase the host is sending.
    std::optional<Command> m_dataCommand;
    Reply m_dataReply;
    QByteArray m_dataBytes;
    qint64 m_dataSeen = 0;
    std::optional<quint32> m_dataLength;
    qint64 m_outFaultByte = -1;
    std::optional<Fault> m_outFault;
    QByteArray m_headerBytes;

    // Unkept data is still copied here, as a device's USB stack would copy it.
    QByteArray m_scratch;
    bool m_splitHeaders = false;
    int m_sendObjectInfoParameters = 3;
    int m_maxPacketSize = 512;
    double m_timeout = 10.0;
    TransferLog m_log;
    bool m_sessionOpen = false;
    int m_opens = 0;
    int m_closes = 0;
    int m_pipeCloses = 0;
    bool m_unplugged = false;
    QSemaphore m_latch;
    QSemaphore m_stalled;
};

} // namespace fq
