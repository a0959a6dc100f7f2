// The session over the scripted device: transaction IDs, replies however the device cuts them,
// stale and wrong replies, response codes, streamed GetObject and the trace.

#include "common/fakemtpdevice.h"
#include "mtp/mtpsession.h"
#include "testsupport/mtptesting.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

constexpr quint16 opGetDeviceInfo = 0x1001, opOpenSession = 0x1002, opGetStorageIDs = 0x1004,
                  opGetObjectHandles = 0x1007, opGetObjectInfo = 0x1008, opGetObject = 0x1009;

// The device is declared before the session because members are initialised in that order and the
// session is built from the device. Both share ownership of it, so a test can add faults and read
// the recorded commands while the session is in use.
struct SessionRig
{
    std::shared_ptr<FakeMTPDevice> device = std::make_shared<FakeMTPDevice>();
    MTPSession session{device};

    // Reading the device info and opening the session both use transaction ID 0, so the first
    // request a test makes after open() is transaction 1. The "expected 1" in the trace lines
    // below depends on this order.
    void open()
    {
        session.getDeviceInfo();
        session.openSession();
    }
};

} // namespace

TEST(MTPSession, TransactionIDs)
{
    SessionRig rig;
    rig.device->wrongTransactionID(opGetDeviceInfo, 1); // before the session any ID is the reply
    EXPECT_EQ(rig.session.getDeviceInfo().serialNumber, "3391234567");
    rig.session.openSession();
    rig.session.getStorageIDs();
    rig.session.getDeviceInfo(); // once open, it takes a number like everything else
    const auto commands = rig.device->commands();
    ASSERT_EQ(commands.size(), 4);
    // The device info read before the session and OpenSession itself both carry 0. Counting starts
    // at 1 with the storage request, and the second device info read gets 2.
    EXPECT_EQ(commands[0].transactionID, 0u);
    EXPECT_EQ(commands[1].transactionID, 0u);
    EXPECT_EQ(commands[1].parameters, QList<quint32>{1});
    EXPECT_EQ(commands[2].transactionID, 1u);
    EXPECT_EQ(commands[3].transactionID, 2u);

    MTPSession wrapping(rig.device);
    // This marks the second session as open without calling openSession(), so makeCommand()
    // numbers its commands from the counter set on the next line.
    wrapping.setOpen(true);
    wrapping.setNextTransactionID(0xFFFFFFFF);
    EXPECT_EQ(wrapping.makeCommand(MTPOperation::getStorageIDs, {}).transactionID, 0xFFFFFFFFu);
    EXPECT_EQ(wrapping.makeCommand(MTPOperation::getStorageIDs, {}).transactionID, 0u);
}

TEST(MTPSession, SessionAlreadyOpenCountsAsOpen)
{
    SessionRig rig;
    rig.device->respondWith(opOpenSession, 0x201E);
    rig.session.openSession();
    EXPECT_TRUE(rig.session.isOpen());
    // The trace keeps the code the device really sent, 0x201E, although the call succeeds and the
    // session counts as open.
    EXPECT_EQ(rig.session.trace().last(), "0x1002 openSession -> 0x201E Session already open");
}

TEST(MTPSession, RepliesAndFaults)
{
    // One row per fault. An empty expected means the call must succeed and return both storages; a
    // null traceContains skips the trace check. The rows with three and four empty reads or stale
    // replies sit on either side of the session's limits: three are tolerated, the fourth ends the
    // request.
    struct Case
    {
        const char *name;
        std::function<void(FakeMTPDevice &)> fault;
        std::optional<MTPError> expected;
        const char *traceContains = nullptr;
    } cases[] = {
        {"three empty reads pass", [](FakeMTPDevice &d) { d.emptyReadsBefore(opGetStorageIDs, 3); },
         std::nullopt},
        {"four empty reads time out", [](FakeMTPDevice &d) { d.emptyReadsBefore(opGetStorageIDs, 4); },
         MTPError::timeout(), "0x1004 getStorageIDs(): stopped: timeout"},
        {"split headers", [](FakeMTPDevice &d) { d.splitHeaders(); }, std::nullopt},
        {"three stale replies pass", [](FakeMTPDevice &d) { d.staleRepliesBefore(opGetStorageIDs, 3); },
         std::nullopt, "  skipped a stale reply from transaction 0 (expected 1)"},
        {"the fourth stale reply fails", [](FakeMTPDevice &d) { d.staleRepliesBefore(opGetStorageIDs, 4); },
         MTPError::protocolError("The device answered an earlier request instead of this one")},
        {"replies with a wrong transaction ID are skipped",
         [](FakeMTPDevice &d) { d.wrongTransactionID(opGetStorageIDs); }, MTPError::timeout(),
         "  skipped a stale reply from transaction 1001 (expected 1)"},
        {"an event where the reply belongs", [](FakeMTPDevice &d) { d.eventBefore(opGetStorageIDs); },
         MTPError::protocolError("Expected a response, got container type 4")},
        {"storage full", [](FakeMTPDevice &d) { d.respondWith(opGetStorageIDs, 0x200C); },
         MTPError::deviceFull()},
        {"device busy", [](FakeMTPDevice &d) { d.respondWith(opGetStorageIDs, 0x2019); },
         MTPError::deviceInUse()},
        {"general error", [](FakeMTPDevice &d) { d.respondWith(opGetStorageIDs, 0x2002); },
         MTPError::badResponse(0x1004, 0x2002), "0x1004 getStorageIDs -> 0x2002 General error"},
        {"time-out", [](FakeMTPDevice &d) { d.faultAt(FakeMTPDevice::Fault::timeout, opGetStorageIDs); },
         MTPError::timeout()},
        {"unplugged", [](FakeMTPDevice &d) { d.faultAt(FakeMTPDevice::Fault::unplug, opGetStorageIDs); },
         MTPError::disconnected()},
        {"reply cut after 14 bytes",
         [](FakeMTPDevice &d) { d.faultAt(FakeMTPDevice::Fault::timeout, opGetStorageIDs, 14); },
         MTPError::timeout()},
        {"announced 0xFFFFFFFF", [](FakeMTPDevice &d) { d.announceLength(opGetStorageIDs, 0xFFFFFFFF); },
         MTPError::protocolError(
             "Device announced a reply of 4294967295 bytes, more than the 67108864 allowed")},
        {"short data phase", [](FakeMTPDevice &d) { d.dataPhaseDelta(opGetStorageIDs, -2); },
         MTPError::timeout()}, // the response's bytes fill the gap; then nothing answers
    };
    // Every row gets its own rig, so a fault, a leftover reply or a trace line from one case can't
    // change the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        // With a second storage the ID list is a count and two IDs, 4 + 2 × 4 = 12 bytes after the
        // 12-byte header. A reply cut after 14 bytes therefore ends two bytes into the list,
        // inside its count.
        rig.device->addStorage(0x20001, "SD Card");
        rig.open();
        // The fault is set only after open(), so the two opening requests go through undisturbed
        // and the storage request is the one that meets it.
        c.fault(*rig.device);
        QList<quint32> ids;
        // When getStorageIDs() throws, the assignment never happens and ids stays empty, so the
        // list is compared only for rows that expect success.
        const auto error = errorOf([&] { ids = rig.session.getStorageIDs(); });
        EXPECT_EQ(error, c.expected) << (error ? qPrintable(error->plainDescription()) : "no error");
        if (!c.expected) {
            EXPECT_EQ(ids, (QList<quint32>{0x10001, 0x20001}));
        }
        if (c.traceContains) {
            // On a string list, contains() compares whole lines, so traceContains must be the full
            // line, including the two leading spaces of the indented ones.
            EXPECT_TRUE(rig.session.trace().contains(c.traceContains))
                << qPrintable(rig.session.trace().join("\n"));
        }
    }
}

TEST(MTPSession, SplitDataHeaderIsLearned)
{
    SessionRig rig;
    rig.open();
    EXPECT_FALSE(rig.session.deviceSplitsHeaders());
    // Splitting starts after the session is open, so the flag is still false at first and changes
    // only through the next reply that carries data.
    rig.device->splitHeaders();
    rig.session.getStorageIDs();
    EXPECT_TRUE(rig.session.deviceSplitsHeaders());
}

TEST(MTPSession, StreamedGetObject)
{
    SessionRig rig;
    // The file is large enough to arrive in several pieces; the check below for more than one
    // progress call relies on that.
    const QByteArray bytes(1'500'000, 'g');
    const quint32 big = rig.device->addFile("Garmin/GPX/big.gpx", bytes);
    const quint32 empty = rig.device->addFile("Garmin/GPX/empty.gpx", {});
    rig.open();

    QByteArray got;
    QList<quint64> progress;
    rig.session.getObject(
        big, [&](QByteArrayView piece) { got.append(piece); },
        [&](quint64 done, quint64 total) {
            EXPECT_EQ(total, quint64(bytes.size()));
            progress << done;
        });
    // The sink only appends, so equality shows that the pieces came in order, without gaps,
    // repeats or header bytes.
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(progress.last(), quint64(bytes.size()));
    EXPECT_GT(progress.size(), 1);

    // An empty file succeeds without one call to the sink. A caller that creates its output on the
    // first piece would end up with no file.
    int calls = 0;
    rig.session.getObject(empty, [&](QByteArrayView) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rig.session.trace().last(), "0x1009 getObject -> 0x2001 OK");

    // A handle the device no longer knows is a refusal, not "no file data".
    EXPECT_EQ(errorOf([&] { rig.session.getObject(0x7777, [](QByteArrayView) {}); }),
              MTPError::badResponse(0x1009, 0x2009));

    // More bytes than the header announced.
    rig.device->dataPhaseDelta(opGetObject, 3, 4);
    // The 4 given to dataPhaseDelta picks the fourth GetObject on this device, after the big file,
    // the empty one and the unknown handle. It sends three bytes too many, 1,500,000 + 3, and the
    // error counts them against the announced size.
    EXPECT_EQ(errorOf([&] { rig.session.getObject(big, [](QByteArrayView) {}); }),
              MTPError::protocolError("received 1500003 of 1500000 bytes"));
}

TEST(MTPSession, InMemoryLimits)
{
    SessionRig rig;
    // transactIn() holds its limit against the whole container: 5000 bytes of file and the 12-byte
    // header make the 5012 in the message below.
    const quint32 file = rig.device->addFile("a.bin", QByteArray(5000, 'x'));
    rig.open();
    // Each rig's device holds the same file under the same handle.
    EXPECT_EQ(errorOf([&] { rig.session.transactIn(MTPOperation::getObject, {file}, 4096); }),
              MTPError::protocolError("Device announced a reply of 5012 bytes, more than the 4096 allowed"));
    // A new rig for each check, so whatever a refused reply left unread can't be taken for the
    // next answer.
    SessionRig second;
    second.device->addFile("a.bin", QByteArray(5000, 'x'));
    second.open();
    // getObjectBytes() has the same limit but reports it in its own words, about the file and not
    // about the announced reply.
    EXPECT_EQ(errorOf([&] { second.session.getObjectBytes(file, 4096); }),
              MTPError::protocolError("File is larger than the 4096 bytes read into memory"));
    SessionRig third;
    third.device->addFile("a.bin", QByteArray(5000, 'x'));
    third.open();
    EXPECT_EQ(third.session.getObjectBytes(file).size(), 5000);

    // A reply the caller allows but memory does not hold is the read's failure, not a crash.
    SessionRig fourth;
    fourth.device->addFile("a.bin", QByteArray(5000, 'x'));
    // The device announces 1 GiB, which passes the 2 GiB the caller allows below, so the only
    // thing left to stop the read is the allocation itself.
    fourth.device->announceLength(opGetObject, 1u << 30);
    fourth.open();
    // The lambda keeps the address space limit to this one call. It ends before the result is
    // compared, so the test framework doesn't have to work under it.
    const auto error = [&] {
        AddressSpaceLimit limit(16 << 20);
        // Without an active limit the 1 GiB could be allocated, and the test would then say
        // nothing about running out of memory.
        EXPECT_TRUE(limit.active());
        return errorOf([&] { fourth.session.transactIn(MTPOperation::getObject, {file}, 2LL << 30); });
    }();
    EXPECT_EQ(error, MTPError::protocolError("Out of memory"));
}

TEST(MTPSession, TraceKeepsTheLast200LinesAndOneUSBTrace)
{
    SessionRig rig;
    rig.device->addFile("Garmin/a.gpx", "x");
    rig.open();
    rig.session.getObjectHandles(0x10001, mtpRootHandle);
    rig.session.getObjectHandles(0x10001, mtpRootHandle);
    rig.session.getObjectInfo(rig.device->find("Garmin").value());
    const QStringList trace = rig.session.trace();
    // Two identical listings and an object info request leave a single USB trace. filter() matches
    // part of a line, while the contains() calls below need the whole line.
    EXPECT_EQ(trace.filter("USB transfers of the reply").size(), 1);
    EXPECT_TRUE(
        trace.contains("0x1007 getObjectHandles(0x10001, 0x0, 0xFFFFFFFF): USB transfers of the reply:"));
    // The root holds one object, the Garmin folder, so the reply is a 12-byte header, a 4-byte
    // count and one 4-byte handle: 20 bytes.
    EXPECT_TRUE(trace.contains("  usb: IN 20 bytes"));
    EXPECT_TRUE(trace.contains("  device sends its data header separately: no"));
    // The transfer log must be gone from the device once the reply has been traced.
    EXPECT_FALSE(rig.device->hasTransferLog());

    for (int i = 0; i < 250; ++i)
        rig.session.log("line " + QString::number(i));
    EXPECT_EQ(rig.session.trace().size(), 200);
    EXPECT_EQ(rig.session.trace().first(), "line 50");
}
