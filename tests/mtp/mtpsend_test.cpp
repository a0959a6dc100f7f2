// Data phases to the device: how each send mode cuts them into transfers, zero-length packets,
// producers that fall short, the raised reply time-out and SendObjectInfo's answer.

#include "common/fakemtpdevice.h"
#include "mtp/mtpsession.h"
#include "testsupport/mtptesting.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

constexpr quint16 opSendObjectInfo = 0x100C, opSendObject = 0x100D;

// The constructor's own exchanges are wiped from the device's records at the end, so the lengths
// and time-outs a test reads belong to that test alone.
struct SendRig
{
    std::shared_ptr<FakeMTPDevice> device = std::make_shared<FakeMTPDevice>();
    MTPSession session{device};
    SendRig()
    {
        session.getDeviceInfo();
        session.openSession();
        device->clearRecords();
    }
    // Sends `size` bytes in one data phase of SendObjectInfo's shape; returns the OUT lengths after the
    // command.
    QList<qint64> send(MTPOperation op, qint64 size)
    {
        // SendObjectInfo gets a real dataset padded to the size; the device ignores what follows it.
        QByteArray data = op == MTPOperation::sendObjectInfo
                              ? MTPObjectInfo::dataset(0x10001, mtpRootHandle, "a.gpx", 5, false)
                              : QByteArray();
        // The size must be at least that of the dataset. A smaller one would cut the dataset
        // short, as the loop below sends exactly size bytes.
        data.append(QByteArray(size - data.size(), 'd'));
        device->clearRecords();
        session.transactOut(
            op, {0x10001, mtpRootHandle}, quint64(size), {}, [&](const MTPSession::Sink &sink) {
                // Hands the data over in pieces of at most 524288 bytes. For size 0 the loop never
                // runs, so the sink is not called and the session must send the bare header by
                // itself.
                for (qint64 at = 0; at < size; at += 524288)
                    sink(QByteArrayView(data).sliced(at, std::min<qint64>(524288, size - at)));
            });
        // The first transfer is the command, so what remains is the data phase, including any
        // zero-length packet as 0.
        return device->outLengths().mid(1);
    }
};

} // namespace

TEST(MTPSend, TransfersBySendMode)
{
    // The data header is 12 bytes, so 100 bytes go out as one transfer of 112, or as 12 and 100
    // when split. 524276 plus 12 is 524288, and 1024 stands alone after a split header; both are
    // multiples of 512, so a zero-length packet marks the end. 1200000 is two transfers of 524288
    // and one of 151424, which ends short and needs none.
    struct Case
    {
        MTPSendMode mode;
        MTPOperation op;
        qint64 size;
        QList<qint64> out;
        const char *modeLine;
        const char *phaseLine;
    } cases[] = {
        {MTPSendMode::automatic,
         MTPOperation::sendObjectInfo,
         100,
         {112},
         "  send mode: auto, header with data (device doesn't split)",
         "  data phase: 112 bytes"},
        {MTPSendMode::split,
         MTPOperation::sendObjectInfo,
         100,
         {12, 100},
         "  send mode: split, header separate",
         "  data phase: 112 bytes"},
        {MTPSendMode::splitZLP,
         MTPOperation::sendObjectInfo,
         100,
         {12, 100, 0},
         "  send mode: split-zlp, header separate, zero-length packet at end",
         "  data phase: 112 bytes + zero-length packet"},
        {MTPSendMode::automatic,
         MTPOperation::sendObject,
         524276,
         {524288, 0},
         "  send mode: auto, header with data (device doesn't split)",
         "  data phase: 524288 bytes + zero-length packet"},
        {MTPSendMode::split,
         MTPOperation::sendObject,
         1024,
         {12, 1024, 0},
         "  send mode: split, header separate",
         "  data phase: 1036 bytes + zero-length packet"},
        {MTPSendMode::split,
         MTPOperation::sendObject,
         0,
         {12},
         "  send mode: split, header separate",
         "  data phase: 12 bytes"},
        {MTPSendMode::automatic,
         MTPOperation::sendObject,
         0,
         {12},
         "  send mode: auto, header with data (device doesn't split)",
         "  data phase: 12 bytes"},
        {MTPSendMode::split,
         MTPOperation::sendObject,
         1'200'000,
         {12, 524288, 524288, 151424},
         "  send mode: split, header separate",
         "  data phase: 1200012 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(mtpSendModeRawValue(c.mode) + " " + QString::number(c.size)));
        SendRig rig;
        // SendObject is only valid after a SendObjectInfo that announces the object. This runs
        // before the mode is set and the trace cleared, so the lines checked below can come only
        // from the phase under test.
        if (c.op == MTPOperation::sendObject)
            rig.session.sendObjectInfo(0x10001, mtpRootHandle, "a.gpx", quint32(c.size), false);
        rig.session.setSendMode(c.mode);
        rig.session.clearTrace();
        EXPECT_EQ(rig.send(c.op, c.size), c.out);
        const QStringList trace = rig.session.trace();
        EXPECT_TRUE(trace.contains(c.modeLine)) << qPrintable(trace.join("\n"));
        EXPECT_TRUE(trace.contains(c.phaseLine)) << qPrintable(trace.join("\n"));
    }
}

TEST(MTPSend, AutoModeFollowsADeviceThatSplitsHeaders)
{
    SendRig rig;
    rig.device->splitHeaders();
    // This reply brings a data phase from the device with its header sent separately. The session
    // learns the habit from it and automatic mode then sends the same way; without such a read it
    // would keep header and data together, as in the table above.
    rig.session.getStorageIDs();
    EXPECT_EQ(rig.send(MTPOperation::sendObjectInfo, 100), (QList<qint64>{12, 100}));
    EXPECT_TRUE(rig.session.trace().contains("  send mode: auto, header separate (device splits)"));
}

TEST(MTPSend, ProducerShortOfTheTotalReadsNoReply)
{
    SendRig rig;
    rig.session.sendObjectInfo(0x10001, mtpRootHandle, "a.gpx", 100, false);
    rig.device->clearRecords();
    const auto error = errorOf([&] {
        // 90 bytes plus the 12-byte header stay below one full transfer, so they are still held
        // back when the producer ends. That is why the trace reports 0 of 112 bytes sent.
        rig.session.transactOut(MTPOperation::sendObject, {}, 100, {},
                                [](const MTPSession::Sink &sink) { sink(QByteArray(90, 'x')); });
    });
    EXPECT_EQ(error, MTPError::protocolError("sent 90 of 100 bytes"));
    EXPECT_TRUE(rig.device->readTimeouts().isEmpty()); // no reply was read
    EXPECT_EQ(rig.session.trace().last(),
              "  data phase stopped after 0 of 112 bytes: protocolError(\"sent 90 of 100 "
              "bytes\")");

    // A producer handing over more than announced is stopped before the surplus goes out.
    SendRig second;
    EXPECT_EQ(errorOf([&] {
                  second.session.transactOut(MTPOperation::sendObject, {}, 10, {},
                                             [](const MTPSession::Sink &sink) { sink(QByteArray(11, 'x')); });
              }),
              MTPError::protocolError("sent 11 of 10 bytes"));
    // A command without parameters is 12 bytes. No data transfer follows it, not even the ten
    // bytes that were announced.
    EXPECT_EQ(second.device->outLengths(), QList<qint64>{12}); // the command only
}

TEST(MTPSend, ReplyTimeoutIsRaisedThenRestored)
{
    SendRig rig;
    rig.session.setBaseTimeout(10);
    rig.device->setTimeoutSeconds(10);
    rig.session.sendObjectInfo(0x10001, mtpRootHandle, "a.gpx", 5, false);
    rig.send(MTPOperation::sendObject, 5);
    // One read took place, the reply to SendObject, and it ran with 90 seconds instead of 10. The
    // check after it shows that the device was put back to 10.
    EXPECT_EQ(rig.device->readTimeouts(), QList<double>{90});
    EXPECT_EQ(rig.device->timeoutSeconds(), 10);

    // Restored after a failing reply as well.
    rig.device->faultAt(FakeMTPDevice::Fault::timeout, opSendObjectInfo);
    EXPECT_EQ(errorOf([&] { rig.session.sendObjectInfo(0x10001, mtpRootHandle, "b.gpx", 5, false); }),
              MTPError::timeout());
    // SendObjectInfo gets a smaller raise than SendObject, 30 seconds. The restoring must also
    // happen when the read throws, or later operations would inherit the longer wait.
    EXPECT_EQ(rig.device->readTimeouts().last(), 30);
    EXPECT_EQ(rig.device->timeoutSeconds(), 10);
    EXPECT_FALSE(rig.device->hasTransferLog());
}

TEST(MTPSend, SendObjectInfoAnswers)
{
    SendRig rig;
    // The last argument asks for a folder, whose size is 0. The returned handle is the third
    // parameter of the device's reply, after the storage and the parent, as the trace line below
    // spells out.
    const quint32 handle = rig.session.sendObjectInfo(0x10001, mtpRootHandle, "GPX", 0, true);
    const auto created = rig.device->object(handle);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->folder);
    EXPECT_EQ(created->name, "GPX");
    const QStringList trace = rig.session.trace();
    EXPECT_TRUE(
        trace.contains("SendObjectInfo: storage 0x00010001, parent 0xFFFFFFFF, folder, size 0, name of 3 "
                       "characters"));
    EXPECT_TRUE(trace.contains(QString("0x100C sendObjectInfo -> 0x2001 OK [0x10001, 0xFFFFFFFF, 0x%1]")
                                   .arg(QString::number(handle, 16).toUpper())));
    // 76 is the 12-byte header plus a 64-byte dataset: 52 bytes of fixed fields, 9 for "GPX" (a
    // count byte and four 16-bit units with the null) and one byte for each of the three empty
    // strings.
    EXPECT_TRUE(trace.contains("  usb: OUT 76 bytes requested, 76 written"));

    // With two reply parameters the handle is missing. The call must fail rather than return 0 or
    // a stale value, since the caller goes on to use the handle.
    rig.device->sendObjectInfoParameters(2);
    EXPECT_EQ(errorOf([&] { rig.session.sendObjectInfo(0x10001, mtpRootHandle, "a.gpx", 5, false); }),
              MTPError::protocolError("Device did not return a handle for the new file"));
}

TEST(MTPSend, DatesInTheObjectInfo)
{
    SendRig rig;
    // This mode adds the modification date by itself, without setSendDates.
    rig.session.setSendMode(MTPSendMode::splitZLPDate);
    rig.session.sendObjectInfo(0x10001, mtpRootHandle, "a.gpx", 5, false);
    const QString dump = rig.session.trace().filter("SendObjectInfo dataset").value(0);
    // An empty capture date, then a 15-character modification date (16 units with the null).
    EXPECT_TRUE(dump.contains("rest(dates, keywords)=0010")) << qPrintable(dump);

    rig.session.setSendDates(true);
    rig.session.setSendMode(MTPSendMode::automatic);
    rig.session.sendObjectInfo(0x10001, mtpRootHandle, "b.gpx", 5, false);
    // The trace is not cleared between the two sends, so exactly one match also shows that the
    // first send did not set both dates.
    EXPECT_EQ(rig.session.trace().filter("capture and modification dates set to").size(), 1);
}

TEST(MTPSend, FaultsInsideTheDataPhase)
{
    SendRig rig;
    rig.session.sendObjectInfo(0x10001, mtpRootHandle, "a.gpx", 2'000'000, false);
    rig.session.setSendMode(MTPSendMode::split);
    // The cable is pulled 600000 bytes in, during the second large transfer. Only finished
    // transfers count: the 12-byte header and one of 524288 make the 524300 in the trace, out of
    // 2000000 plus 12.
    rig.device->faultAt(FakeMTPDevice::Fault::unplug, opSendObject, 600'000);
    EXPECT_EQ(errorOf([&] { rig.send(MTPOperation::sendObject, 2'000'000); }), MTPError::disconnected());
    EXPECT_TRUE(
        rig.session.trace().contains("  data phase stopped after 524300 of 2000012 bytes: disconnected"));
}
