// Sessions kept open between operations: reuse, dropping after errors that leave the pipe in an
// unknown state, the time-out of one call, closing at unplug and at quit.

#include "common/fakemtpdevice.h"
#include "mtp/persistentmtpsessions.h"
#include "preferences/preferences.h"
#include "testsupport/mtptesting.h"

#include <QElapsedTimer>
#include <QtConcurrent>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace fq;

namespace {

// A device with a single interface, whose ID is derived from the registry ID so that two
// candidates do not share one: 7 gives 1792. Tests can edit the interface afterwards to make a
// device that cannot be used.
USBGarminCandidate candidateFor(quint64 registryID)
{
    USBInterfaceSummary mtp{registryID << 8, 0, 6, 1, 1, "MTP", std::nullopt};
    return USBGarminCandidate{registryID, 0x091E, 0x4F42, "eTrex", {mtp}, std::nullopt};
}

// A fake device with a count of how often its pipe was opened. Each opening hands out the same
// fake, so its counters and planned answers carry on into a reopened session. The opener holds a
// pointer to this object, which must therefore outlive any call that may open a pipe.
struct Device
{
    std::shared_ptr<FakeMTPDevice> fake = std::make_shared<FakeMTPDevice>();
    int pipesOpened = 0;
    MTPPipeOpener opener()
    {
        return [this](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> {
            ++pipesOpened;
            return fake;
        };
    }
};

} // namespace

TEST(KeptSessions, ReuseAndDropping)
{
    struct Case
    {
        const char *name;
        std::function<void()> fail;
        // 1 if the session survives the error and is used again, 2 if the next call has to open a
        // new one.
        int opensAfter;
    } cases[] = {
        {"deviceFull keeps it", [] { throw MTPError::deviceFull(); }, 1},
        {"a refusal keeps it", [] { throw MTPError::badResponse(0x100B, 0x200D); }, 1},
        {"fileChanged keeps it", [] { throw MTPError::fileChanged(); }, 1},
        {"disconnected drops it", [] { throw MTPError::disconnected(); }, 2},
        {"timeout drops it", [] { throw MTPError::timeout(); }, 2},
        {"a foreign error drops it", [] { throw std::runtime_error("disk full"); }, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Device device;
        PersistentMTPSession kept(candidateFor(7), device.opener());
        kept.withSession(10, [](MTPSession &s) { s.getStorageIDs(); });
        kept.withSession(10, [](MTPSession &s) { s.getStorageIDs(); });
        EXPECT_EQ(kept.opens(), 1);
        EXPECT_THROW(kept.withSession(10, [&](MTPSession &) { c.fail(); }), std::exception);
        // The session is dropped by the failing call itself, not by the next one that needs it.
        EXPECT_EQ(kept.hasSession(), c.opensAfter == 1);
        kept.withSession(10, [](MTPSession &s) { s.getStorageIDs(); });
        EXPECT_EQ(kept.opens(), c.opensAfter);
        // The device must have seen as many OpenSession operations as opens() claims.
        EXPECT_EQ(device.fake->operations().count(0x1002), c.opensAfter);
    }
}

TEST(KeptSessions, TimeoutForOneCallIsRestored)
{
    Device device;
    PersistentMTPSession kept(candidateFor(7), device.opener());
    double during = 0;
    kept.withSession(60, [&](MTPSession &s) { during = s.pipe().timeoutSeconds(); });
    EXPECT_EQ(during, 60);
    // The session was opened by the call that asked for 60, yet the pipe goes back to 10: a longer
    // time belongs to one call and does not become the base.
    EXPECT_EQ(device.fake->timeoutSeconds(), 10);
    // The time is put back when the body throws as well. deviceFull keeps the session, so later
    // calls go on using this very pipe.
    EXPECT_THROW(kept.withSession(45, [](MTPSession &) { throw MTPError::deviceFull(); }), MTPError);
    EXPECT_EQ(device.fake->timeoutSeconds(), 10);
    EXPECT_EQ(kept.withSession(10, [](MTPSession &s) { return s.baseTimeout(); }), 10);
}

TEST(KeptSessions, OpeningFailuresAndSessionAlreadyOpen)
{
    Device device;
    // The device answers OpenSession with "already open". That counts as success, and the session
    // is used and kept as usual.
    device.fake->respondWith(0x1002, 0x201E);
    PersistentMTPSession kept(candidateFor(7), device.opener());
    kept.withSession(10, [](MTPSession &s) { s.getStorageIDs(); });
    kept.withSession(10, [](MTPSession &s) { s.getStorageIDs(); });
    EXPECT_EQ(kept.opens(), 1);

    Device refusing;
    // The last argument limits the refusal to one answer, so that the second attempt below can
    // succeed.
    refusing.fake->respondWith(0x1002, 0x2002, 1);
    PersistentMTPSession second(candidateFor(8), refusing.opener());
    EXPECT_EQ(errorOf([&] { second.withSession(10, [](MTPSession &) {}); }),
              MTPError::badResponse(0x1002, 0x2002));
    EXPECT_FALSE(second.hasSession());
    // A failed opening must not leave its pipe open, since the next attempt asks the opener for a
    // new one.
    EXPECT_EQ(refusing.fake->pipeCloses(), 1);
    second.withSession(10, [](MTPSession &) {}); // tries again from the start
    // Only successful openings are counted: one refusal and one success give 1.
    EXPECT_EQ(second.opens(), 1);

    USBGarminCandidate noInterface = candidateFor(9);
    // With its only interface given another class, the device has nothing to open, which is
    // reported as an error of its own.
    noInterface.interfaces[0].interfaceClass = 8;
    PersistentMTPSession third(noInterface, refusing.opener());
    EXPECT_EQ(errorOf([&] { third.withSession(10, [](MTPSession &) {}); }), MTPError::noMTPInterface());
}

TEST(KeptSessions, TableKeepsWhatItIsToldAndClosesTheRest)
{
    PersistentMTPSessions table;
    Device a, b, c, other;
    auto ka = table.keptSession(candidateFor(1), a.opener());
    auto kb = table.keptSession(candidateFor(2), b.opener());
    auto kc = table.keptSession(candidateFor(3), c.opener());
    // Sessions are found by registry ID. Asking again for ID 1 returns the same object, and the
    // opener passed with it goes unused.
    EXPECT_EQ(table.keptSession(candidateFor(1), other.opener()), ka); // the first opener stays
    for (const auto &k : {ka, kb, kc})
        k->withSession(10, [](MTPSession &) {});
    EXPECT_EQ(other.pipesOpened, 0);

    // The list names the devices to keep, not those to close: 3 is missing from it, so its session
    // is closed and leaves the table. The object itself lives on through kc.
    table.closeSessions({1, 2});
    EXPECT_EQ(table.count(), 2);
    EXPECT_FALSE(kc->hasSession());
    EXPECT_TRUE(ka->hasSession());
    EXPECT_EQ(c.fake->closes(), 1);
    // An empty list keeps nothing, so everything is closed.
    table.closeSessions({});
    EXPECT_EQ(table.count(), 0);
    EXPECT_FALSE(ka->hasSession());
    EXPECT_EQ(a.fake->closes(), 1);
}

TEST(KeptSessions, ClosingDoesNotHangBehindAStalledStep)
{
    PersistentMTPSessions table;
    Device device;
    const quint32 file = device.fake->addFile("Garmin/GPX/a.gpx", QByteArray(100, 'x'));
    auto kept = table.keptSession(candidateFor(4), device.opener());
    // Open the session first, so that the stall hits the file read and not the opening.
    kept->withSession(10, [](MTPSession &) {});
    device.fake->faultAt(FakeMTPDevice::Fault::stall, 0x1009);
    // The read blocks, so it needs a thread of its own. Its exception is swallowed because
    // waitForFinished() would throw it again here.
    QFuture<void> step = QtConcurrent::run([&] {
        try {
            kept->withSession(10, [&](MTPSession &s) { s.getObject(file, [](QByteArrayView) {}); });
        } catch (...) {
        }
    });
    // Without this wait closeSessions() could run before the read has begun and find an idle
    // session, which proves nothing.
    device.fake->waitForStall();
    QElapsedTimer clock;
    clock.start();
    table.closeSessions({}, 100);
    // The step itself may take 10 seconds, so returning within one shows that closing did not wait
    // for it.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(device.fake->pipeCloses(), 1); // the stalled pipe was cut
    // Let the worker go before waiting for it. It uses locals of this test by reference and must
    // have ended before they are destroyed.
    device.fake->releaseStall();
    step.waitForFinished();
    EXPECT_FALSE(kept->hasSession()); // the stalled step's timeout dropped it
}

TEST(KeptSessions, SendPreference)
{
    Preferences::remove("MTPExperimentalSend");
    EXPECT_TRUE(isMTPSendEnabled());
    Preferences::setBoolean("MTPExperimentalSend", false);
    EXPECT_FALSE(isMTPSendEnabled());
    // Text that is no truth value counts as unset, and unset means on.
    Preferences::setText("MTPExperimentalSend", "soon");
    EXPECT_TRUE(isMTPSendEnabled());
    Preferences::remove("MTPExperimentalSend");
}

TEST(KeptSessions, ReadingSmallFiles)
{
    const QByteArray gpx = "<gpx/>";
    // A device recording a track appends to it between the listing and the read.
    const QByteArray grown = "<gpx><trk><trkseg><trkpt lat=\"46\" lon=\"8\"/>" + QByteArray(40, ' ');
    const qint64 ceiling = mtpInMemoryReadCeiling;
    // One byte past the ceiling, the smallest size that can tell a read that stops there from one
    // that goes on.
    const QByteArray big(ceiling + 1, 'x'); // one buffer, shared by the cases that need it
    struct Case
    {
        const char *what;
        QByteArray bytes; // on the device
        // The size the listing gives, which may differ from the bytes the device really sends.
        quint32 listed;
        bool kept;
        double seconds = 10;
        bool cancel = false;
        qint64 headroom = 0;                          // address space the read may take; 0: no limit
        std::optional<MTPError> error = std::nullopt; // none: the device's bytes come back whole
    };
    // Growth is allowed up to a limit. A file listed at 6 fails once it passes 16777216 bytes.
    // Listed at 8388609, twice that is 16777218, which is enough for the 16777217 bytes sent, so
    // the file comes back whole. A passed deadline and a cancel both end as a timeout, and a
    // failed allocation as a protocol error.
    const Case cases[] = {
        {"as listed, kept session", gpx, 6, true},
        {"as listed, one-shot session", gpx, 6, false},
        {"grew since its listing, kept session", grown, quint32(grown.size() - 40), true},
        {"grew since its listing, one-shot session", grown, quint32(grown.size() - 40), false},
        {"past the ceiling", big, 6, true, 10, false, 0,
         MTPError::protocolError("the file kept growing past 16777216 bytes (listed at 6)")},
        {"twice the listing may pass the ceiling", big, quint32(ceiling / 2 + 1), true},
        {"deadline passed", gpx, 6, false, 0, false, 0, MTPError::timeout()},
        {"cancelled", gpx, 6, false, 10, true, 0, MTPError::timeout()},
        {"out of memory", big, quint32(big.size()), true, 10, false, 2 << 20,
         MTPError::protocolError("Out of memory")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Device device;
        const quint32 handle = device.fake->addFile("Garmin/GPX/a.gpx", c.bytes);
        device.fake->setReportedSize(handle, c.listed);
        const MTPFileEntry entry{0x10001, handle, "a.gpx", c.listed, "Garmin/GPX", std::nullopt};
        PersistentMTPSession kept(candidateFor(7), device.opener());
        const std::function<bool()> stop = [&] { return c.cancel; };
        QByteArray read;
        const auto error = [&] {
            // Lives only inside this lambda, so the limit is lifted before the results are
            // compared and before the next case runs. With 2 MiB of headroom the file of over 16
            // MiB cannot fit.
            std::optional<AddressSpaceLimit> limit;
            if (c.headroom) {
                limit.emplace(c.headroom);
                EXPECT_TRUE(limit->active());
            }
            return errorOf([&] {
                read = readMTPObject(entry, c.kept ? &kept : nullptr, stop, candidateFor(7), c.seconds,
                                     device.opener());
            });
        }();
        EXPECT_EQ(error, c.error);
        if (!c.error) {
            // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of megabytes
            // of content.
            EXPECT_TRUE(read == c.bytes) << read.size() << " of " << c.bytes.size() << " bytes";
        }
        // One OpenSession in each case, failures included: a read that fails is not tried again in
        // a new session.
        EXPECT_EQ(device.fake->operations().count(0x1002), 1);
    }

    // One-shot: a session of its own, closed again, even when OpenSession says it is open already.
    Device oneShot;
    const quint32 handle = oneShot.fake->addFile("Garmin/GPX/a.gpx", gpx);
    oneShot.fake->respondWith(0x1002, 0x201E);
    const MTPFileEntry entry{0x10001, handle, "a.gpx", 6, "Garmin/GPX", std::nullopt};
    EXPECT_EQ(readMTPObject(entry, nullptr, {}, candidateFor(5), 10, oneShot.opener()), gpx);
    EXPECT_EQ(oneShot.fake->pipeCloses(), 1);
    EXPECT_EQ(oneShot.fake->operations().last(), 0x1003);
}

TEST(KeptSessions, ConfirmUnchangedAndTitleChoice)
{
    auto fake = std::make_shared<FakeMTPDevice>();
    const quint32 handle = fake->addFile("Garmin/GPX/a.gpx", "x");
    MTPSession session(fake);
    session.openSession();
    const MTPFileEntry entry{0x10001, handle, "a.gpx", 1, "Garmin/GPX", std::nullopt};
    // Passes by not throwing: name and size still match the listing.
    confirmMTPFileUnchanged(entry, session);
    // A change of case alone makes it another file. So does a missing object, which is reported as
    // fileChanged and not as the device's own refusal.
    fake->renameObject(handle, "A.gpx");
    EXPECT_EQ(errorOf([&] { confirmMTPFileUnchanged(entry, session); }), MTPError::fileChanged());
    fake->removeObject(handle);
    EXPECT_EQ(errorOf([&] { confirmMTPFileUnchanged(entry, session); }), MTPError::fileChanged());

    auto named = [](const QString &name, quint32 size = 100) {
        return MTPFileEntry{1, 1, name, size, "Garmin/GPX", std::nullopt};
    };
    MTPFileEntry titled = named("t.gpx");
    titled.title = "Titled";
    // Left out are the two track names, compared whole and without regard to case in
    // "CURRENT.GPX", other file types, files that already have a title, and those over 524288
    // bytes. A file of exactly that size still counts, and the order of the list is kept.
    const QList<MTPFileEntry> chosen =
        filesForTitleRead({named("CURRENT.GPX"), named("Current track.gpx"), named("Current track 2.gpx"),
                           named("run.fit"), titled, named("exact.gpx", 524288), named("big.gpx", 524289)});
    QStringList names;
    for (const auto &e : chosen)
        names << e.filename;
    EXPECT_EQ(names, (QStringList{"Current track 2.gpx", "exact.gpx"}));
}
