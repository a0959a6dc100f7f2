/*
 * Runs sends, deletes and read-backs of GPX files against a FakeDrive and compares the error, the
 * recorded checks and log lines, and the files left on the drive. A send renders the document,
 * makes the GPX folder if the folder above it exists, writes under a temporary name, renames, and
 * then checks the size and reads the file back; the tests break this chain at one step by arming
 * `drive.calls`. While a temporary file is in use the application keeps a note of it, and
 * cleanUpInterruptedWrites() relies on these notes to tell its own leftovers from files of the
 * user or the device. The naming rules and the comparison used by the read-back are tested on
 * their own as well.
 */
#include "devices/devicecontents.h"
#include "devices/devicetransfer.h"
#include "devices/testsupport/fakedrive.h"
#include "devices/transferverification.h"
#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxwriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <thread>

using namespace fq;
using namespace fq::test;

namespace {

GPXWaypoint waypoint(const QString &name, double latitude, double longitude)
{
    GPXWaypoint w;
    w.name = name;
    w.latitude = latitude;
    w.longitude = longitude;
    return w;
}

// Latitude 95 lies outside -90 to 90, so "Bad" is left out when the document is written and only
// "Hut" reaches the file. This gives a send that succeeds but has something to report.
GPXDocument badAndHut()
{
    GPXDocument document;
    document.waypoints = {waypoint("Bad", 95, 8), waypoint("Hut", 46.5, 8.1)};
    return document;
}

// The number of points sets the size of the file. Latitudes rise from 46 by 0.001 a point, so even
// 400 points stay below 46.4 and none is left out as invalid.
GPXDocument trackDocument(int points)
{
    GPXDocument document;
    GPXTrack track;
    track.name = QStringLiteral("Ridge");
    GPXTrackSegment segment;
    for (int i = 0; i < points; ++i)
        segment.points.append({46.0 + i * 0.001, 8.0, 1000.0 + i, {}});
    track.segments.append(segment);
    document.tracks.append(track);
    return document;
}

QStringList summaries(const QList<DeviceSendCheck> &checks)
{
    QStringList result;
    for (const DeviceSendCheck &check : checks)
        result.append(check.summary());
    return result;
}

} // namespace

// The temporary drives are not mounted under /media or /Volumes, so checks and errors call them
// "device"; the naming rule itself is checked on paths below.
TEST(DeviceTransfer, WriteDocumentEndToEnd)
{
    FakeDrive drive;
    // Only the Garmin folder exists, so the send has to create GPX inside it, which the log then
    // mentions.
    drive.mkpath("Garmin");
    const QString trip = drive.path("Garmin/GPX/Trip.gpx");
    // The expected message is taken from the coordinate check itself, so the test doesn't depend
    // on its wording. An empty one would weaken the comparisons below, hence the assertion.
    const QString leftOut = GPXCoordinateCheck::problemMessages(badAndHut()).value(0);
    ASSERT_FALSE(leftOut.isEmpty());

    ASSERT_FALSE(DeviceTransfer::writeDocument(badAndHut(), trip, *drive.fs, drive.checks));
    const QByteArray bytes = drive.readFile("Garmin/GPX/Trip.gpx");
    EXPECT_TRUE(bytes.contains("creator=\"Fernquarry\""));
    // The document has two waypoints, but the one with the impossible latitude must not be in the
    // file.
    EXPECT_EQ(bytes.count("<wpt "), 1);
    EXPECT_TRUE(bytes.contains("Hut"));
    EXPECT_EQ(drive.entries("Garmin/GPX"), QStringList{"Trip.gpx"});
    EXPECT_EQ(summaries(drive.checks.results()),
              QStringList({QString(u"\u2139 Trip.gpx \u2014 " + leftOut),
                           QStringLiteral("\u2713 Trip.gpx \u2014 on device")}));
    // The log has one line more than the results, because creating the folder is logged but is no
    // check. The order shows the steps: points left out, folder created, then the outcome once the
    // file is there.
    EXPECT_EQ(drive.checks.logLines(),
              QStringList({QString(u"Send check (device): \u2139 Trip.gpx \u2014 " + leftOut),
                           QStringLiteral("Send (device): Created the missing GPX folder \"GPX\""),
                           QStringLiteral("Send check (device): \u2713 Trip.gpx \u2014 on device")}));

    // Again, over AppleDouble companions.
    drive.checks.clear();
    // macOS keeps extra attributes in "._" companions on volumes that can't store them. The send
    // clears those of the file and of its temporary name, since a device would find them beside
    // the real file.
    drive.writeFile("Garmin/GPX/._Trip.gpx", "resource fork");
    drive.writeFile("Garmin/GPX/._Trip.gpx.part", "resource fork");
    ASSERT_FALSE(DeviceTransfer::writeDocument(badAndHut(), trip, *drive.fs, drive.checks));
    EXPECT_EQ(drive.entries("Garmin/GPX"), QStringList{"Trip.gpx"});
    EXPECT_EQ(drive.readFile("Garmin/GPX/Trip.gpx"), bytes);
    // The file was there: the verdict says it was replaced.
    EXPECT_EQ(summaries(drive.checks.results()),
              QStringList({QString(u"\u2139 Trip.gpx \u2014 " + leftOut),
                           QStringLiteral("\u2713 Trip.gpx \u2014 replaced, on device")}));
}

// writeRendered() takes the bytes and the expected counts separately, so the two can disagree
// without any damage to the file. The size matches, which leaves the read-back as the only step
// that can notice, and its verdict must be the one line that remains.
TEST(DeviceTransfer, AReadBackThatFindsLessIsNotLeftOnDevice)
{
    // The bytes arrive whole, but hold one waypoint less than the send meant to write.
    FakeDrive drive;
    drive.mkpath("Garmin/GPX");
    GPXDocument meant = badAndHut();
    // With latitude 46.4 the first waypoint becomes valid, so this document counts two waypoints
    // while the rendered bytes hold one.
    meant.waypoints[0].latitude = 46.4;
    const auto error = DeviceTransfer::writeRendered(
        GPXWriter::write(badAndHut(), "Fernquarry"), TransferVerification::counts(meant),
        drive.path("Garmin/GPX/Huts.gpx"), *drive.fs, drive.checks);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, DeviceTransferError::Kind::verificationFailed);
    EXPECT_EQ(summaries(drive.checks.results()),
              QStringList{QStringLiteral("\u26A0 Huts.gpx \u2014 not confirmed \u2014 try sending again (the "
                                         "read-back didn't match)")});
}

// A send creates the GPX folder but not the folder above it. Without Garmin it stops and leaves
// the drive without any new folder, instead of building a device's folder tree where there was
// none.
TEST(DeviceTransfer, MissingGarminFolderStopsTheWrite)
{
    FakeDrive drive;
    const auto error = DeviceTransfer::writeDocument(badAndHut(), drive.path("Garmin/GPX/Trip.gpx"),
                                                     *drive.fs, drive.checks);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              u"Couldn't create the GPX folder on device. Is the device or card locked/read-only?");
    // last(), because the line about the waypoint left out was recorded first.
    EXPECT_EQ(summaries(drive.checks.results()).last(),
              u"\u26A0 Trip.gpx \u2014 not confirmed \u2014 try sending again (no GPX folder)");
    EXPECT_TRUE(drive.checks.logLines().contains(
        "Send (device): Couldn't create the GPX folder \"GPX\": the folder above it is missing"));
    EXPECT_FALSE(drive.exists("Garmin"));
}

// The error is of the same kind as when the folder above is missing, but the reasons differ: the
// check says that the folder couldn't be created, and the log adds the system's own text.
TEST(DeviceTransfer, FolderThatCannotBeCreated)
{
    FakeDrive drive;
    drive.mkpath("Garmin");
    drive.calls.failNext(FailingCalls::Step::mkdir, EROFS);
    const auto error = DeviceTransfer::writeDocument(badAndHut(), drive.path("Garmin/GPX/Trip.gpx"),
                                                     *drive.fs, drive.checks);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, DeviceTransferError::Kind::gpxFolderCreateFailed);
    EXPECT_TRUE(drive.checks.logLines().contains(
        "Send (device): Couldn't create the GPX folder \"GPX\": Read-only file system"));
    EXPECT_EQ(drive.checks.results().last().status,
              DeviceSendCheck::Status::notConfirmed("the GPX folder couldn't be created"));
}

// What the user reads after a device fault, for each thing that writes to a device: a device
// pulled out, a locked card and a full one in their own words, anything else with the system's
// reason. Whatever happened, the old file is whole and nothing half-written stays.
TEST(DeviceTransfer, FaultsAreSaidInTheUsersWords)
{
    using Step = FailingCalls::Step;
    enum class Operation { send, deleteEntry, deleteFile };
    enum class Fault { pulledOut, locked, full, other };
    struct Case
    {
        Operation operation;
        Fault fault;
        const char *sentence; // the start of it, when the figures follow
        const char *reason;   // of the send check; none for a file deleted whole
    };
    // deleteEntry removes one item by writing the file again without it, so it can run out of
    // space just as a send can. deleteFile writes nothing, which is why it has no row for a full
    // device.
    const Case cases[] = {
        {Operation::send, Fault::pulledOut,
         "The device was disconnected while sending. Connect it and try again.",
         "the device was disconnected"},
        {Operation::send, Fault::locked,
         "This device or card is write-protected, so nothing can be sent to it. If it's an SD card, slide "
         "its "
         "lock switch up, then insert it again.",
         "the device is write-protected"},
        {Operation::send, Fault::full, "Not enough space. The file needs ", "not enough space on the device"},
        {Operation::send, Fault::other, "Could not write file: Input/output error", "couldn't be written"},
        {Operation::deleteEntry, Fault::pulledOut,
         "The device was disconnected while deleting. Connect it and try again.",
         "the device was disconnected"},
        {Operation::deleteEntry, Fault::locked,
         "This device or card is write-protected, so nothing on it can be deleted. If it's an SD card, slide "
         "its lock switch up, then insert it again.",
         "the device is write-protected"},
        {Operation::deleteEntry, Fault::full, "Not enough space. Rewriting Trip.gpx needs ",
         "not enough space on the device"},
        {Operation::deleteEntry, Fault::other, "Could not write file: Input/output error",
         "couldn't be written"},
        {Operation::deleteFile, Fault::pulledOut,
         "The device was disconnected while deleting. Connect it and try again.", nullptr},
        {Operation::deleteFile, Fault::locked,
         "This device or card is write-protected, so nothing on it can be deleted. If it's an SD card, slide "
         "its lock switch up, then insert it again.",
         nullptr},
        {Operation::deleteFile, Fault::other, "Could not write file: Input/output error", nullptr},
    };
    GPXDocument summitAndHut;
    summitAndHut.waypoints = {waypoint("Summit", 46.4, 8.0), waypoint("Hut", 46.5, 8.1)};
    // Two waypoints, so that deleting "Hut" leaves "Summit" behind and the file has to be
    // rewritten.
    const QByteArray old = GPXWriter::write(summitAndHut, "Fernquarry");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("operation ") + std::to_string(int(c.operation)) + ", fault " +
                     std::to_string(int(c.fault)));
        FakeDrive drive;
        drive.writeFile("Garmin/GPX/Trip.gpx", old);
        const QString trip = drive.path("Garmin/GPX/Trip.gpx");
        // Deleting a whole file opens no temporary file, so its fault is placed on the unlink. The
        // other two operations meet theirs when they open the temporary file, except for a full
        // device, which shows itself only at a write.
        const Step step = c.operation == Operation::deleteFile ? Step::unlink : Step::open;
        switch (c.fault) {
        case Fault::pulledOut:
            // ENOENT by itself would be reported as "No such file or directory". The sentence
            // about a disconnected device also needs the folder to be gone, which the rename below
            // brings about.
            drive.calls.failNext(step, ENOENT);
            // The device goes at that very moment: its folders are no longer where they were.
            drive.calls.onFailure = [&drive] { QDir().rename(drive.path("Garmin"), drive.path("Gone")); };
            break;
        case Fault::locked:
            drive.calls.failNext(step, EROFS);
            break;
        case Fault::full:
            // The message takes its figure from the volume's free space and not from the error, so
            // both are set: 1000 bytes become "only 1 KB is free" at the end of the sentence.
            drive.volume->available = 1000;
            drive.calls.failNext(Step::write, ENOSPC);
            break;
        case Fault::other:
            drive.calls.failNext(step, EIO);
            break;
        }

        // Stays empty when the operation reports no error, and the assertion after the switch then
        // fails the row.
        std::optional<QString> shown;
        switch (c.operation) {
        case Operation::send:
            if (const auto error =
                    DeviceTransfer::writeDocument(trackDocument(400), trip, *drive.fs, drive.checks))
                shown = error->description();
            break;
        case Operation::deleteEntry:
            if (const auto error = DeviceContents::deleteItem(
                    {DeviceContents::Kind::waypoint, "Hut", trip, 1}, *drive.fs, drive.checks))
                shown = error->description();
            break;
        case Operation::deleteFile:
            if (const auto error = DeviceTransfer::deleteFile(trip, *drive.fs))
                shown = error->description();
            break;
        }
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->startsWith(QString::fromUtf8(c.sentence))) << shown->toStdString();
        if (c.fault == Fault::full) {
            EXPECT_TRUE(shown->endsWith(", and only 1 KB is free.")) << shown->toStdString();
        }
        if (c.reason) {
            EXPECT_EQ(drive.checks.results().last().status, DeviceSendCheck::Status::notConfirmed(c.reason));
            // The send log keeps the system's own reason for support.
            EXPECT_FALSE(drive.checks.logLines().filter("Couldn't write \"Trip.gpx\": errno ").isEmpty());
        }
        // After the pull the folder lives on under the name Gone, so that is where the old file is
        // looked for.
        const QString folder = c.fault == Fault::pulledOut ? "Gone/GPX" : "Garmin/GPX";
        EXPECT_EQ(drive.entries(folder), QStringList{"Trip.gpx"});
        EXPECT_EQ(drive.readFile(folder + "/Trip.gpx"), old);
    }
}

TEST(DeviceTransfer, ShortFileOnTheDeviceFailsTheReadBack)
{
    // A device that acknowledges every byte but stores only the first 300 of each write.
    FakeDrive drive;
    drive.mkpath("Garmin/GPX");
    drive.calls.shortWriteBytes = 300;
    const GPXDocument document = trackDocument(200);
    // The document is rendered a second time only to learn its full size, which the expected text
    // "300 of N bytes" needs. That the total is 300 also shows that the file goes out in a single
    // write.
    const qint64 rendered = GPXWriter::write(document, "Fernquarry").size();
    const auto error =
        DeviceTransfer::writeDocument(document, drive.path("Garmin/GPX/Ridge.gpx"), *drive.fs, drive.checks);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, DeviceTransferError::Kind::verificationFailed);
    // The size check has said what is wrong; the failed read-back is in the log.
    const QList<DeviceSendCheck> results = drive.checks.results();
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].status,
              DeviceSendCheck::Status::notConfirmed("300 of " + QString::number(rendered) + " bytes"));
    EXPECT_FALSE(drive.checks.logLines().filter("Read-back of \"Ridge.gpx\" failed: ").isEmpty());
}

// The refusal depends on the name and comes before anything else, so it leaves no check and no log
// line. The variants are spellings that can lead to the same file: FAT ignores letter case,
// trailing dots and spaces may be dropped, and a C string ends at the NUL character.
TEST(DeviceTransfer, CurrentGPXIsNeverTouched)
{
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/Current.gpx", "the device's own");
    const QString current = drive.path("Garmin/GPX/Current.gpx");
    // The modification time is compared down to the nanosecond, which would also reveal a rewrite
    // with the same bytes.
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(current).constData(), &before), 0);

    const QString names[] = {"Current.gpx",  "CURRENT.GPX",   "current.GPX",
                             "Current.gpx.", "Current.gpx  ", QString("Current.gpx") + QChar(0) + "x"};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = drive.path("Garmin/GPX/" + name);
        const auto write = DeviceTransfer::writeDocument(badAndHut(), path, *drive.fs, drive.checks);
        ASSERT_TRUE(write);
        EXPECT_EQ(write->description(),
                  u"Could not write file: Fernquarry never changes the device's own Current.gpx.");
        const auto remove = DeviceTransfer::deleteFile(path, *drive.fs);
        ASSERT_TRUE(remove);
        EXPECT_EQ(*remove, *write);
    }
    EXPECT_TRUE(drive.checks.results().isEmpty());
    EXPECT_TRUE(drive.checks.logLines().isEmpty());
    EXPECT_EQ(drive.readFile("Garmin/GPX/Current.gpx"), "the device's own");
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(current).constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Where the test's file system tells upper from lower case, a write under "CURRENT.GPX" would
    // appear here as a second file even though Current.gpx itself was unchanged.
    EXPECT_EQ(drive.entries("Garmin/GPX"), QStringList{"Current.gpx"});

    // Names that only look alike are ordinary files.
    EXPECT_FALSE(isCurrentGPXName("Current (track).gpx"));
    EXPECT_FALSE(isCurrentGPXName("Current.gpx.part"));
    EXPECT_FALSE(DeviceTransfer::writeDocument(badAndHut(), drive.path("Garmin/GPX/Current (track).gpx"),
                                               *drive.fs, drive.checks));
}

// Each character that FAT doesn't allow becomes one underscore, control characters and NUL
// included: the nine signs in the second row give nine underscores. Letters such as "Ü" stay as
// they are, and an empty name becomes "Untitled" because a file needs some name.
TEST(DeviceTransfer, NamingRules)
{
    const std::pair<QString, QString> safe[] = {
        {"", "Untitled"},
        {"/\\:*?\"<>|", "_________"},
        {"a/b:c", "a_b_c"},
        {QString("Nul") + QChar(0) + "x", "Nul_x"},
        {"Tab\tNew\nline\x7f", "Tab_New_line_"},
        {"Über den Grat", "Über den Grat"},
    };
    for (const auto &[in, out] : safe)
        EXPECT_EQ(safeFileName(in), out) << in.toStdString();

    // The word for what is sent goes in before the extension, which is written in lower case, and
    // a trailing dot is dropped. A name that isn't the device's own file comes back unchanged.
    EXPECT_EQ(nameAvoidingCurrentGPX("Current.gpx", "track"), u"Current (track).gpx");
    EXPECT_EQ(nameAvoidingCurrentGPX("CURRENT.GPX", "route"), u"CURRENT (route).gpx");
    EXPECT_EQ(nameAvoidingCurrentGPX("Current.gpx.", "items"), u"Current (items).gpx");
    EXPECT_EQ(nameAvoidingCurrentGPX("Morning.gpx", "track"), u"Morning.gpx");
}

// The user name "anna" decides how a path under /media is read: after /media/anna the next part is
// the volume, but in /media/GARMIN the first part is. Under /run/media the part before the volume
// may be another user, as "bob" shows. The path is cleaned first, so a double slash or ".."
// doesn't shift the parts, and a relative path names no device.
TEST(DeviceTransfer, DeviceNames)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/media/anna/GARMIN/Garmin/GPX/a.gpx", "GARMIN"},
        {"/media/anna", "device"},
        {"/run/media/bob/CARD/x.gpx", "CARD"},
        {"/media/GARMIN/x.gpx", "GARMIN"},
        {"/Volumes/GARMIN/Garmin/GPX/a.gpx", "GARMIN"},
        {"/Volumes//GARMIN/../GARMIN/a.gpx", "GARMIN"},
        {"/home/anna/trip.gpx", "device"},
        {"relative/Volumes/x", "device"},
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(DeviceTransfer::deviceNameFromPath(path, "anna"), name) << path;
}

// The name picks the parser, and ".FIT" in capitals still means FIT. The kind of error tells which
// parser failed, while a missing file is reported as a read failure before either of them runs.
TEST(DeviceTransfer, ReadDocument)
{
    FakeDrive drive;
    drive.writeFile("Garmin/GPX/Hut.gpx", GPXWriter::write(badAndHut(), "Fernquarry"));
    const auto gpx = DeviceTransfer::readDocument(drive.path("Garmin/GPX/Hut.gpx"));
    ASSERT_TRUE(gpx);
    EXPECT_EQ(gpx->waypoints.size(), 1);

    DeviceReadError error;
    EXPECT_FALSE(DeviceTransfer::readDocument(drive.path("Garmin/GPX/Gone.gpx"), &error));
    EXPECT_EQ(error.description(), u"Could not read file: Gone.gpx");

    drive.writeFile("Garmin/Activity/Ride.FIT", "not a fit file at all");
    EXPECT_FALSE(DeviceTransfer::readDocument(drive.path("Garmin/Activity/Ride.FIT"), &error));
    EXPECT_TRUE(std::holds_alternative<FITError>(error.error));

    drive.writeFile("Garmin/GPX/Broken.gpx", "<gpx><wpt");
    EXPECT_FALSE(DeviceTransfer::readDocument(drive.path("Garmin/GPX/Broken.gpx"), &error));
    EXPECT_TRUE(std::holds_alternative<GPXParseError>(error.error));
}

// sizeCheck() looks at the length alone, so 4096 bytes of "x" pass as a GPX file; judging the
// content is left to the read-back.
TEST(DeviceTransfer, SizeCheckAndDelete)
{
    FakeDrive drive;
    drive.writeFile("a.gpx", QByteArray(4096, 'x'));
    EXPECT_EQ(DeviceTransfer::sizeCheck(drive.path("a.gpx"), 4096, *drive.fs).summary(),
              u"\u2713 a.gpx \u2014 on device");
    EXPECT_EQ(DeviceTransfer::sizeCheck(drive.path("a.gpx"), 8192, *drive.fs).status,
              DeviceSendCheck::Status::notConfirmed("4096 of 8192 bytes"));
    EXPECT_EQ(DeviceTransfer::sizeCheck(drive.path("b.gpx"), 1, *drive.fs).status,
              DeviceSendCheck::Status::notConfirmed("not found on the device"));

    EXPECT_FALSE(DeviceTransfer::deleteFile(drive.path("a.gpx"), *drive.fs));
    EXPECT_FALSE(drive.exists("a.gpx"));
    // The folder is still there, so the missing file is reported with the system's text and not as
    // a disconnected device.
    EXPECT_EQ(DeviceTransfer::deleteFile(drive.path("a.gpx"), *drive.fs)->description(),
              u"Could not write file: No such file or directory");
}

// The five numbers are waypoints, routes, route points, tracks and track points, first as
// expected, then as found. Only a shortfall is reported, and finding more than expected passes.
// With 10 waypoints expected and 7 found, the text says 3 of 10, and kinds whose numbers match are
// left out of the sentence.
TEST(TransferVerification, MissingText)
{
    using Counts = TransferVerification::Counts;
    EXPECT_FALSE(TransferVerification::missingText({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}));
    EXPECT_FALSE(TransferVerification::missingText({1, 2, 3, 4, 5}, {2, 3, 4, 5, 6}));
    EXPECT_EQ(TransferVerification::missingText(Counts{0, 1, 0, 0, 0}, Counts{}),
              u"Missing on the device: 1 of 1 routes.");
    EXPECT_EQ(TransferVerification::missingText(Counts{10, 2, 9, 1, 5000}, Counts{7, 2, 9, 1, 4800}),
              u"Missing on the device: 3 of 10 waypoints, 200 of 5000 track points.");
    EXPECT_EQ(
        TransferVerification::missingText(Counts{1, 1, 1, 1, 1}, Counts{}),
        u"Missing on the device: 1 of 1 waypoints, 1 of 1 routes, 1 of 1 route points, 1 of 1 tracks, 1 of 1 "
        u"track points.");
}

TEST(TransferVerification, CountsAndReadBack)
{
    GPXDocument document = trackDocument(10);
    document.tracks[0].segments.append(document.tracks[0].segments[0]);
    GPXRoute route;
    GPXRoutePoint point;
    // Each of the two route points carries two road-snapped points. These are not counted: the
    // expected route points are 2, not 6. The track's segment was appended twice, which makes 2
    // times 10, so 20 track points in one track.
    point.roadSnappedPoints = {{1, 1, {}, {}}, {2, 2, {}, {}}};
    route.points = {point, point};
    document.routes.append(route);
    EXPECT_EQ(TransferVerification::counts(document), (TransferVerification::Counts{0, 1, 2, 1, 20}));

    FakeDrive drive;
    // Fewer segments, same points: passes.
    GPXDocument merged = document;
    merged.tracks[0].segments[0].points += merged.tracks[0].segments[1].points;
    merged.tracks[0].segments.removeLast();
    drive.writeFile("a.gpx", GPXWriter::write(merged, "Fernquarry"));
    EXPECT_FALSE(TransferVerification::verify(document, drive.path("a.gpx"), *drive.fs));

    // An empty file can't be parsed, so there is nothing to count and the message says that it
    // couldn't be read back. The bare file below parses but holds nothing, so it gets the list of
    // missing items, without waypoints because none were expected.
    drive.writeFile("empty.gpx", "");
    EXPECT_EQ(TransferVerification::verify(document, drive.path("empty.gpx"), *drive.fs)->detail,
              u"The file could not be read back from the device.");
    drive.writeFile("bare.gpx", GPXWriter::write(GPXDocument(), "Fernquarry"));
    EXPECT_EQ(
        TransferVerification::verify(document, drive.path("bare.gpx"), *drive.fs)->detail,
        u"Missing on the device: 1 of 1 routes, 2 of 2 route points, 1 of 1 tracks, 20 of 20 track points.");
}

// "Home" and "Cabin" differ in name and position but are one waypoint each. verify() compares
// numbers only, so it can't see that the wrong file is there; verifyExactly() compares the items
// themselves.
TEST(TransferVerification, TheExactReadBackComparesWhatIsLeft)
{
    GPXDocument home;
    home.waypoints = {waypoint("Home", 46.6, 8.2)};
    GPXDocument cabin;
    cabin.waypoints = {waypoint("Cabin", 46.7, 8.3)};
    FakeDrive drive;
    drive.writeFile("a.gpx", GPXWriter::write(home, "Fernquarry"));
    // As many waypoints as expected: the counting read-back is content, the exact one is not.
    EXPECT_FALSE(TransferVerification::verify(cabin, drive.path("a.gpx"), *drive.fs));
    const auto wrong = TransferVerification::verifyExactly(cabin, drive.path("a.gpx"), *drive.fs);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->description(),
              u"a.gpx did not arrive complete. What is on the device differs from what was "
              u"written. Try sending it again, and check the device has free space.");
    EXPECT_FALSE(TransferVerification::verifyExactly(home, drive.path("a.gpx"), *drive.fs));
}

namespace {

// Every file under a folder with its bytes: what "left as it was" means.
QMap<QString, QByteArray> filesUnder(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden brings in names that begin with a dot, and System the links whose target is missing,
    // so a leftover of either sort can't escape the comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A link is recorded by its target and not by the bytes behind it. Otherwise a link
        // replaced by a file with the same content would look unchanged.
        files.insert(QDir(root).relativeFilePath(path),
                     it.fileInfo().isSymLink() ? "-> " + QFile::encodeName(it.fileInfo().symLinkTarget())
                     : file.open(QIODevice::ReadOnly) ? file.readAll()
                                                      : QByteArray("unreadable"));
    }
    return files;
}

} // namespace

// A device back after an interrupted send or delete: the temporary files this application's own
// writes left are cleared away, and nothing else is touched, whatever it is named or holds.
TEST(DeviceTransfer, InterruptedWritesAreClearedWhenTheDeviceIsBack)
{
    FakeDrive drive;
    const QString gpx = drive.path("Garmin/GPX");
    const QByteArray hike = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"GPSMAP 66i\">\n"
                            "  <wpt lat=\"46.5\" lon=\"8.1\"><name>Hut</name></wpt>\n"
                            "  <wpt lat=\"46.6\" lon=\"8.2\"><name>Lake</name></wpt>\n</gpx>\n";
    // Written by hand, by the device or by another program, none of it by this application.
    const QByteArray current = "<?xml version=\"1.0\"?><gpx creator=\"GPSMAP 66i\"><trk/></gpx>";
    drive.writeFile("Garmin/GPX/Current/Current.gpx", current);
    // Files with the endings .old and .part and the content of the device's own file: neither such
    // an ending nor the place is reason enough to delete them.
    drive.writeFile("Garmin/GPX/Current.gpx.old", current);
    drive.writeFile("Garmin/GPX/current.GPX.part", current);
    drive.writeFile("Garmin/GPX/Trip.gpx.old", hike);
    drive.writeFile("Garmin/GPX/Waypoints_18-DEC-26.gpx", hike);
    drive.writeFile("Garmin/GPX/Waypoints_18-DEC-26.gpx.part", hike);
    drive.writeFile("Garmin/GPX/Download.gpx.part", "<?xml version=\"1.0\"?><gpx creator=\"Browser\">");
    drive.writeFile("Garmin/GPX/Empty.gpx.part", "");
    // The hardest case: the beginning of this application's own output, under a name it would use
    // itself. It still has to stay, because no write has noted it, and without a note neither name
    // nor content is proof.
    drive.writeFile("Garmin/GPX/Begun.gpx.part", GPXWriter::write(badAndHut(), "Fernquarry").left(120));
    QTemporaryDir outside;
    QFile(outside.path() + "/keep.gpx").open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.path() + "/keep.gpx", drive.path("Garmin/GPX/Link.gpx.part")));
    const QMap<QString, QByteArray> byHand = filesUnder(drive.root);
    EXPECT_TRUE(DeviceTransfer::cleanUpInterruptedWrites(gpx, *drive.fs).isEmpty());
    EXPECT_EQ(filesUnder(drive.root), byHand);

    // This application's own writes cut short, the temporary file each left on the drive: a send,
    // the rewrite of a file that lost an entry, and a send whose leftover someone then wrote over.
    const auto interrupted = [&drive] {
        // A write cut short needs two failures, first the rename and then the unlink that would
        // clear the temporary file. The second is armed only once the rename has failed, because
        // an unlink earlier in the write could otherwise use it up.
        drive.calls.failNext(FailingCalls::Step::rename, EIO);
        drive.calls.onFailure = [&drive] {
            // The hook is removed first, so that the failing unlink doesn't call it again and arm
            // one more failure for the next write.
            drive.calls.onFailure = nullptr;
            drive.calls.failNext(FailingCalls::Step::unlink, EIO);
        };
    };
    interrupted();
    ASSERT_TRUE(DeviceTransfer::writeDocument(badAndHut(), drive.path("Garmin/GPX/Trip.gpx"), *drive.fs,
                                              drive.checks));
    drive.writeFile("Garmin/GPX/Hike.gpx", hike);
    interrupted();
    ASSERT_TRUE(DeviceContents::deleteItem(
        {DeviceContents::Kind::waypoint, "Lake", drive.path("Garmin/GPX/Hike.gpx"), 1}, *drive.fs,
        drive.checks));
    interrupted();
    ASSERT_TRUE(DeviceTransfer::writeDocument(trackDocument(3), drive.path("Garmin/GPX/Ride.gpx"), *drive.fs,
                                              drive.checks));
    ASSERT_TRUE(drive.exists("Garmin/GPX/Trip.gpx.part") && drive.exists("Garmin/GPX/Hike.gpx.part") &&
                drive.exists("Garmin/GPX/Ride.gpx.part"));
    // The name is still noted, but the bytes are no longer those the write left. The clean-up
    // therefore has to compare the content as well as the name before it deletes anything.
    drive.writeFile("Garmin/GPX/Ride.gpx.part", "a download of the user's own");
    QMap<QString, QByteArray> expected = filesUnder(drive.root);
    expected.remove("Garmin/GPX/Trip.gpx.part");
    expected.remove("Garmin/GPX/Hike.gpx.part");

    {
        SCOPED_TRACE("a locked card is left as it is");
        drive.volume->readOnly = true;
        const QMap<QString, QByteArray> before = filesUnder(drive.root);
        // Being locked must not use up the notes either: the same two files are removed by the
        // call after the card is unlocked.
        EXPECT_TRUE(DeviceTransfer::cleanUpInterruptedWrites(gpx, *drive.fs).isEmpty());
        EXPECT_EQ(filesUnder(drive.root), before);
        drive.volume->readOnly = false;
    }

    const QStringList lines = DeviceTransfer::cleanUpInterruptedWrites(gpx, *drive.fs);
    EXPECT_EQ(filesUnder(drive.root), expected);
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.gpx"));
    // The lines follow the file names and not the order of the writes: Trip.gpx was sent before an
    // entry was deleted from Hike.gpx.
    EXPECT_EQ(lines, QStringList({"Removed \"Hike.gpx.part\", left by a write that was interrupted",
                                  "Removed \"Trip.gpx.part\", left by a write that was interrupted"}));
    // Seen again, there is nothing more to do.
    EXPECT_TRUE(DeviceTransfer::cleanUpInterruptedWrites(gpx, *drive.fs).isEmpty());
    EXPECT_EQ(filesUnder(drive.root), expected);

    // A send whose temporary name is taken by a file of someone else's writes beside that file,
    // whole or cut short, and what it leaves is cleared without touching the other.
    drive.writeFile("Garmin/GPX/Plan.gpx.part", hike);
    // Plan.gpx.part belongs to someone else, so the send takes the next name, Plan.gpx.2.part, and
    // renames that to Plan.gpx. Afterwards the first file is unchanged and the numbered one is
    // gone.
    EXPECT_FALSE(DeviceTransfer::writeDocument(badAndHut(), drive.path("Garmin/GPX/Plan.gpx"), *drive.fs,
                                               drive.checks));
    EXPECT_EQ(drive.readFile("Garmin/GPX/Plan.gpx.part"), hike);
    EXPECT_FALSE(drive.exists("Garmin/GPX/Plan.gpx.2.part"));
    const QByteArray sent = drive.readFile("Garmin/GPX/Plan.gpx");
    EXPECT_TRUE(sent.contains("Fernquarry"));
    // The same send cut short: the file under the numbered name stays behind and is noted, while
    // Plan.gpx keeps what the earlier send wrote.
    interrupted();
    ASSERT_TRUE(DeviceTransfer::writeDocument(trackDocument(3), drive.path("Garmin/GPX/Plan.gpx"), *drive.fs,
                                              drive.checks));
    EXPECT_EQ(drive.readFile("Garmin/GPX/Plan.gpx"), sent);
    ASSERT_TRUE(drive.exists("Garmin/GPX/Plan.gpx.2.part"));
    EXPECT_EQ(DeviceTransfer::cleanUpInterruptedWrites(gpx, *drive.fs),
              QStringList({"Removed \"Plan.gpx.2.part\", left by a write that was interrupted"}));
    EXPECT_FALSE(drive.exists("Garmin/GPX/Plan.gpx.2.part"));
    EXPECT_EQ(drive.readFile("Garmin/GPX/Plan.gpx.part"), hike);
}

// Two writes of one file name at once, again and again: each runs after the other, never through
// the other's temporary file, and each read-back reads its own file. The two documents share no
// kind of item, so a read-back that found the other's file would fall short.
TEST(DeviceTransfer, TwoWritesOfOneNameAtOnceRunOneAfterTheOther)
{
    FakeDrive drive;
    drive.mkpath("Garmin/GPX");
    const QString trip = drive.path("Garmin/GPX/Trip.gpx");
    GPXDocument huts;
    huts.waypoints = {waypoint("Hut", 46.5, 8.1), waypoint("Lake", 46.6, 8.2)};
    const GPXDocument ridge = trackDocument(40);
    // render() gives the same bytes as a send writes, so the file on the drive can be compared
    // whole with each of the two documents.
    const QByteArray hutsBytes = DeviceTransfer::render(huts).bytes;
    const QByteArray ridgeBytes = DeviceTransfer::render(ridge).bytes;
    // A single round might happen to run without any overlap between the two writes, so many are
    // needed to make them meet.
    for (int round = 0; round < 150; ++round) {
        std::optional<DeviceTransferError> first;
        std::optional<DeviceTransferError> second;
        // The other thread fills in `second`, which is read only after join(). Both writes share
        // the drive and its checks.
        std::thread other(
            [&] { second = DeviceTransfer::writeDocument(ridge, trip, *drive.fs, drive.checks); });
        first = DeviceTransfer::writeDocument(huts, trip, *drive.fs, drive.checks);
        other.join();
        ASSERT_FALSE(first) << "round " << round << ": " << first->description().toStdString();
        ASSERT_FALSE(second) << "round " << round << ": " << second->description().toStdString();
        const QByteArray onDrive = drive.readFile("Garmin/GPX/Trip.gpx");
        // Either write may be the last, so both contents are right. Comparing whole files rules
        // out a mixture of the two.
        ASSERT_TRUE(onDrive == hutsBytes || onDrive == ridgeBytes) << "round " << round;
        ASSERT_EQ(drive.entries("Garmin/GPX"), QStringList{"Trip.gpx"}) << "round " << round;
    }
    // Nothing noted as left behind: every write ended.
    EXPECT_TRUE(DeviceTransfer::cleanUpInterruptedWrites(drive.path("Garmin/GPX"), *drive.fs).isEmpty());
    EXPECT_EQ(drive.entries("Garmin/GPX"), QStringList{"Trip.gpx"});
}

// Every temporary name a write may use is checked before it is used; when all of them hold files
// of someone else's, the write fails in plain words and the drive is left exactly as it was.
TEST(DeviceTransfer, AWriteWithEveryTemporaryNameTakenChangesNothing)
{
    FakeDrive drive;
    drive.mkpath("Garmin/GPX");
    drive.writeFile("Garmin/GPX/Trip.gpx", "<gpx>the user's trip</gpx>");
    drive.writeFile("Garmin/GPX/Trip.gpx.part", "a download");
    // The names run from .part to .2.part and on to .999.part, 999 in all, and there is no
    // .1.part. Each file holds its own number, so one that was overwritten or swapped would show
    // in the comparison.
    for (int n = 2; n <= 999; ++n)
        drive.writeFile(QStringLiteral("Garmin/GPX/Trip.gpx.%1.part").arg(n),
                        "kept " + QByteArray::number(n));
    const QMap<QString, QByteArray> before = filesUnder(drive.root);

    const auto error = DeviceTransfer::writeDocument(badAndHut(), drive.path("Garmin/GPX/Trip.gpx"),
                                                     *drive.fs, drive.checks);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              u"Could not write file: The GPX folder already holds files named Trip.gpx.part to "
              u"Trip.gpx.999.part, which Fernquarry didn't write, so it has no name left to write "
              u"Trip.gpx under. Nothing on the device was changed.");
    // This includes Trip.gpx itself: the write gives up before it touches the file it was to
    // replace.
    EXPECT_EQ(filesUnder(drive.root), before);
    EXPECT_EQ(summaries(drive.checks.results()).last(),
              u"\u26A0 Trip.gpx \u2014 not confirmed \u2014 try sending again (couldn't be written)");

    // One name freed, the last one: that is the one used, and only it is touched.
    ASSERT_TRUE(QFile::remove(drive.path("Garmin/GPX/Trip.gpx.999.part")));
    EXPECT_FALSE(DeviceTransfer::writeDocument(badAndHut(), drive.path("Garmin/GPX/Trip.gpx"), *drive.fs,
                                               drive.checks));
    QMap<QString, QByteArray> after = filesUnder(drive.root);
    // take() removes Trip.gpx from the map after checking it, so the rest can be compared with the
    // files that had to stay as they were.
    EXPECT_TRUE(after.take("Garmin/GPX/Trip.gpx").contains("Fernquarry"));
    QMap<QString, QByteArray> untouched = before;
    untouched.remove("Garmin/GPX/Trip.gpx");
    // The freed name must not be there again: the temporary file that used it was renamed to
    // Trip.gpx.
    untouched.remove("Garmin/GPX/Trip.gpx.999.part");
    EXPECT_EQ(after, untouched);
}

// The note of a write's temporary file ends only once the folder holds the file's new name for
// good. When flushing the folder after the rename fails, the note stays: a drive pulled out just
// then comes back with the whole file under its temporary name, and that is cleared at the next
// mount as any interrupted write's file is.
TEST(DeviceTransfer, ATemporaryNameStaysNotedUntilTheFolderIsFlushed)
{
    struct Case
    {
        const char *what;
        bool folderFlushFails;
        // Also says what becomes of the leftover: an empty list means that nothing is removed and
        // the .part file stays.
        QStringList clearedAtTheNextMount;
    };
    const Case cases[] = {
        {"the folder flushed", false, {}},
        {"the folder's flush fails",
         true,
         {QStringLiteral("Removed \"Trip.gpx.part\", left by a write that was interrupted")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDrive drive;
        drive.mkpath("Garmin/GPX");
        const QString gpx = drive.path("Garmin/GPX");
        // The first fsync is the file's, the second the folder's after the rename.
        if (c.folderFlushFails)
            drive.calls.failNext(FailingCalls::Step::fsync, EIO, 2);
        // The send succeeds in both rows. A failed flush of the folder is no error to the caller,
        // as the file is in place and reads back complete; its only effect is that the note is
        // kept.
        EXPECT_FALSE(DeviceTransfer::writeDocument(badAndHut(), gpx + "/Trip.gpx", *drive.fs, drive.checks));
        const QByteArray sent = drive.readFile("Garmin/GPX/Trip.gpx");
        ASSERT_TRUE(sent.contains("Fernquarry"));

        // The drive back after a pull that lost the rename: the file under its temporary name.
        ASSERT_TRUE(QFile::rename(gpx + "/Trip.gpx", gpx + "/Trip.gpx.part"));
        EXPECT_EQ(DeviceTransfer::cleanUpInterruptedWrites(gpx, *drive.fs), c.clearedAtTheNextMount);
        // Once the note has ended, a .part file is treated as someone else's even though it holds
        // this application's bytes, so in the first row it has to remain.
        EXPECT_EQ(drive.exists("Garmin/GPX/Trip.gpx.part"), c.clearedAtTheNextMount.isEmpty());
    }
}
