// GPX titles and the Current.gpx check on one device, read through the fake: which files are
// read, the title's words in a German locale, cancelled and oversized checks.

#include "testsupport/mtptesting.h"
#include "testsupport/watchertesting.h"

#include <QSemaphore>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Runs the title pass and the Current.gpx check by direct call on a fake device, then once more
// through a whole watcher. PassRig puts each file both on the fake and in the listing given to a
// pass, and its opener returns that same fake, so faults and recorded operations span every
// session a test opens. The sink's callbacks write traces and titles into the rig's lists, which
// the tests compare word for word. A test sets up files, size, fault or cancel flag first, then
// makes the call. Since the callbacks hold the rig's address, a rig must stay where it was built.
struct PassRig
{
    std::shared_ptr<FakeMTPDevice> device = std::make_shared<FakeMTPDevice>();
    QList<MTPFileEntry> files;
    QStringList nameTrace, healthTrace;
    QList<QPair<QString, quint32>> titles;
    MTPTitlePassSink sink;
    std::atomic<bool> cancelled{false};
    MTPTitleFormat format{QStringLiteral("de_DE"), QTimeZone("Europe/Berlin")};

    PassRig()
    {
        sink.appendNameReadTrace = [this](const QString &l) { nameTrace << l; };
        sink.appendHealthTrace = [this](const QString &l) { healthTrace << l; };
        // Keeps the handle beside the title, so a test can tell which file was titled and not just
        // that some title arrived.
        sink.applyTitle = [this](const QString &t, const MTPFileEntry &e, quint64) {
            titles.append({t, e.handle});
        };
        // Dropped here because the tests judge the outcome that checkCurrentGPX returns.
        sink.applyHealthOutcome = [](const CurrentGPXCheckOutcome &, quint64) {};
        sink.noteHealthCheckDuringSend = [] {};
    }
    // Without reportedSize the listing states the true length. With it, device and listing both
    // claim that size while the fake still holds the bytes given, which is how a test gets a file
    // that grew or one that looks huge.
    MTPFileEntry add(const QString &name, const QByteArray &bytes, std::optional<quint32> reportedSize = {})
    {
        const quint32 handle = device->addFile("Garmin/GPX/" + name, bytes);
        if (reportedSize)
            device->setReportedSize(handle, *reportedSize);
        MTPFileEntry entry{0x00010001,   handle, name, reportedSize.value_or(quint32(bytes.size())),
                           "Garmin/GPX", {}};
        files << entry;
        return entry;
    }
    MTPPipeOpener opener() const
    {
        // Copies the shared pointer instead of capturing the rig, so the opener keeps the fake
        // alive by itself.
        auto fake = device;
        return [fake](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> { return fake; };
    }
    // Counts GetObject commands (0x1009), the operation that fetches a file's contents.
    int reads() const { return int(device->operations().count(0x1009)); }
};

// Pads with spaces after the closing tag, so the document stays well-formed and the size is exact
// to the byte. A size below the document's own length gives it back unpadded.
QByteArray gpxWithTrack(qint64 size)
{
    QByteArray gpx = "<?xml version=\"1.0\"?><gpx><trk><trkseg><trkpt lat=\"46\" lon=\"8\">"
                     "<time>2024-03-14T09:41:00Z</time></trkpt></trkseg></trk></gpx>";
    gpx.append(QByteArray(size - gpx.size(), ' '));
    return gpx;
}

} // namespace

TEST(MTPTitlePass, TitleInAGermanLocale)
{
    const MTPTitleFormat format{QStringLiteral("de_DE"), QTimeZone("Europe/Berlin")};
    // 09:41 UTC is 10:41 in Berlin: on 14 March summer time has not begun, so the offset is one
    // hour.
    EXPECT_EQ(gpxTrackTitle(gpxWithTrack(300), format), QString("Track \u00B7 14. März 2024, 10:41"));
    // A waypoint alone carries no track time, which gives no title rather than an empty one.
    EXPECT_EQ(gpxTrackTitle("<gpx><wpt lat=\"1\" lon=\"2\"/></gpx>", format), std::nullopt);
}

// Of six files two are read: Small.gpx and NoTrack.gpx. Big.gpx is too large, Walk.fit is no GPX,
// and both files whose names begin with Current are passed over.
TEST(MTPTitlePass, ChoosesSmallFilesAndSkipsCurrent)
{
    PassRig rig;
    // 524288 is 512 × 1024, the largest size still read; the next file is one byte longer and is
    // left out.
    const MTPFileEntry small = rig.add("Small.gpx", gpxWithTrack(524288));
    rig.add("Big.gpx", gpxWithTrack(524289));
    rig.add("Current.gpx", gpxWithTrack(2000));
    // Small enough and with a timed track, so it is its name that keeps it out.
    rig.add("Current track.gpx", gpxWithTrack(2000));
    rig.add("NoTrack.gpx", "<gpx></gpx>");
    rig.add("Walk.fit", "fit");
    // Forgets what the set-up did, so reads() counts the pass alone.
    rig.device->clearRecords();
    const auto failures = readGPXTitles(rig.files, nullptr, rig.cancelled, fakeCandidate(), 5.0, rig.opener(),
                                        rig.sink, 7, rig.format);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(rig.reads(), 2);
    ASSERT_EQ(rig.titles.size(), 1);
    EXPECT_EQ(rig.titles.first().second, small.handle);
    // One heading and one line for each file read; the four skipped files show up just in the
    // heading's "2 of 6".
    ASSERT_EQ(rig.nameTrace.size(), 3);
    EXPECT_EQ(rig.nameTrace[0], "GPX names: reading 2 of 6 files (GPX up to 512 KB)");
    EXPECT_EQ(rig.nameTrace[1], QString("  object 0x%1, 524288 bytes: track start time found")
                                    .arg(QString::number(small.handle, 16).toUpper().rightJustified(8, '0')));
    // "<gpx></gpx>" is 5 + 6 = 11 bytes. A file without a track is no failure, so the list of
    // failures above stays empty.
    EXPECT_TRUE(rig.nameTrace[2].endsWith(": read 11 bytes, no track start time inside; file name kept"));

    // A file the device does not hand over keeps its name; the log names the error plainly.
    rig.nameTrace.clear();
    // Fails the fetch itself, so the error belongs to the file and comes back in the returned
    // list.
    rig.device->faultAt(FakeMTPDevice::Fault::timeout, 0x1009);
    const auto failed = readGPXTitles({small}, nullptr, rig.cancelled, fakeCandidate(), 5.0, rig.opener(),
                                      rig.sink, 7, rig.format);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().second, "timeout");
    EXPECT_EQ(rig.nameTrace.value(1), QString("  object 0x%1, 524288 bytes: not read (timeout); file name kept")
                                          .arg(QString::number(small.handle, 16).toUpper().rightJustified(8, '0')));

    // Set before the call, so the pass finds the stop already asked for.
    rig.cancelled = true;
    rig.nameTrace.clear();
    readGPXTitles(rig.files, nullptr, rig.cancelled, fakeCandidate(), 5.0, rig.opener(), rig.sink, 7,
                  rig.format);
    EXPECT_EQ(rig.nameTrace.last(), "GPX names: stopped (the device was needed for something else)");
}

// Each block builds its own rig, so traces, faults and the cancel flag of one case can't reach the
// next.
TEST(MTPTitlePass, CurrentGPXCheck)
{
    {
        PassRig rig;
        rig.add("Current.gpx", "<?xml version=\"1.0\"?><gpx></gpx>");
        const auto outcome =
            checkCurrentGPX(rig.files, nullptr, rig.cancelled, fakeCandidate(), 60.0, rig.opener(), rig.sink);
        // Empty notices mean the check ran to its end and found nothing to report.
        EXPECT_EQ(outcome, CurrentGPXCheckOutcome{CurrentGPXCheckOutcome::Notices{}});
        // The XML declaration is 21 bytes and the empty gpx element 11, hence 32.
        EXPECT_EQ(rig.healthTrace,
                  (QStringList{"Current.gpx check: started (1 file)",
                               "Current.gpx check: read 32 bytes, 0 item(s) with a broken point",
                               "Current.gpx check: finished"}));
    }
    {
        // The device went on recording after the listing: the broken point it appended is read too.
        PassRig rig;
        // Longitude 200 lies outside ±180, so the second point is the broken one; the first is
        // valid.
        const QByteArray recording = "<?xml version=\"1.0\"?><gpx><trk><name>Now</name><trkseg>"
                                     "<trkpt lat=\"46\" lon=\"8\"/><trkpt lat=\"46\" lon=\"200\"/>"
                                     "</trkseg></trk></gpx>";
        // The last 48 bytes are the 27 of the broken point and 21 of closing tags. A size 40 short
        // ends 8 bytes into that point, so a read that trusted the listing would miss its
        // longitude.
        rig.add("Current.gpx", recording, quint32(recording.size() - 40));
        const auto outcome =
            checkCurrentGPX(rig.files, nullptr, rig.cancelled, fakeCandidate(), 60.0, rig.opener(), rig.sink);
        // Must be an ASSERT: std::get below throws if the outcome holds another alternative.
        ASSERT_TRUE(std::holds_alternative<CurrentGPXCheckOutcome::Notices>(outcome.value))
            << rig.healthTrace.join('\n').toStdString();
        EXPECT_EQ(std::get<CurrentGPXCheckOutcome::Notices>(outcome.value).notices.size(), 1);
        EXPECT_EQ(
            rig.healthTrace.value(1),
            QString("Current.gpx check: read %1 bytes, 1 item(s) with a broken point").arg(recording.size()));
    }
    {
        // Oversized: not read at all.
        PassRig rig;
        // 32 × 1024 × 1024 + 1 bytes by the listing, though the fake holds 11.
        rig.add("Current.gpx", "<gpx></gpx>", 33554433);
        rig.device->clearRecords();
        const auto outcome =
            checkCurrentGPX(rig.files, nullptr, rig.cancelled, fakeCandidate(), 60.0, rig.opener(), rig.sink);
        // The same outcome as for a file with nothing broken; the trace, with its "0 files", tells
        // the two apart.
        EXPECT_EQ(outcome, CurrentGPXCheckOutcome{CurrentGPXCheckOutcome::Notices{}});
        EXPECT_EQ(rig.reads(), 0);
        EXPECT_EQ(rig.healthTrace.first(), "Current.gpx check: started (0 files)");
    }
    {
        // Cancelled: the device is examined again by the next pass.
        PassRig rig;
        rig.add("Current.gpx", "<gpx></gpx>");
        rig.cancelled = true;
        const auto outcome =
            checkCurrentGPX(rig.files, nullptr, rig.cancelled, fakeCandidate(), 60.0, rig.opener(), rig.sink);
        // Kept distinct from empty notices, so a check that was stopped can't pass for one that
        // found nothing.
        EXPECT_EQ(outcome, CurrentGPXCheckOutcome{CurrentGPXCheckOutcome::Cancelled{}});
        EXPECT_EQ(rig.healthTrace.last(), "Current.gpx check: cancelled (the device was needed)");
    }
    {
        // Unreadable: logged, nothing shown, not retried.
        PassRig rig;
        rig.add("Current.gpx", "<gpx></gpx>");
        rig.device->faultAt(FakeMTPDevice::Fault::timeout, 0x1009);
        const auto outcome =
            checkCurrentGPX(rig.files, nullptr, rig.cancelled, fakeCandidate(), 60.0, rig.opener(), rig.sink);
        EXPECT_EQ(outcome, CurrentGPXCheckOutcome{CurrentGPXCheckOutcome::Unreadable{}});
        // The error text between the brackets is left open; the test fixes the wording around it.
        EXPECT_TRUE(rig.healthTrace.last().startsWith("Current.gpx check: not read ("));
        EXPECT_TRUE(rig.healthTrace.last().endsWith("); nothing shown, not retried"));
    }
}

TEST(MTPTitlePass, CancelledCheckIsRetriedByTheNextPass)
{
    WatcherRig rig;
    // Big enough to arrive in several pieces, so the stop is seen between two of them.
    rig.device->addFile("Garmin/GPX/Current/Current.gpx",
                        "<?xml version=\"1.0\"?><gpx></gpx>" + QByteArray(3'000'000, ' '));
    // The first pass is stopped while it reads Current.gpx; the next scan's pass checks it again.
    // The read is held until the main thread has asked for the stop, however slow either is.
    bool stopNow = true;
    QSemaphore stopAsked;
    rig.device->onCommand = [&](FakeMTPDevice &, const FakeMTPDevice::Command &c) {
        // Cleared at the first fetch, so later ones pass without waiting.
        if (c.code == 0x1009 && stopNow) {
            stopNow = false;
            // Queued, so the stop is asked for on the watcher's own thread and not on the one
            // serving the command.
            QMetaObject::invokeMethod(
                &rig.watcher,
                [&] {
                    launch(rig.watcher.stopNameTask());
                    // Released once the stop has been asked for, not once it is complete: the read
                    // to be stopped is still held by this callback.
                    stopAsked.release();
                },
                Qt::QueuedConnection);
            // The wait has a limit, so a stop that never comes fails the test instead of hanging
            // it.
            EXPECT_TRUE(stopAsked.tryAcquire(1, patientWaitMs)) << "the stop was never asked for";
        }
    };
    rig.scan();
    // Removed before the second scan, which must read the file undisturbed.
    rig.device->onCommand = nullptr;
    rig.scan();
    // One cancelled and one finished line together show that the stopped check did not count as
    // done and that the second scan repeated it.
    EXPECT_EQ(rig.watcher.healthTrace().count("Current.gpx check: cancelled (the device was needed)"), 1);
    EXPECT_EQ(rig.watcher.healthTrace().count("Current.gpx check: finished"), 1);
    EXPECT_EQ(rig.watcher.healthChecked(), QSet<quint64>{7})
        << rig.watcher.healthTrace().join('\n').toStdString();
}
