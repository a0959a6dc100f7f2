// Probing and listing over the scripted device: the steps word for word, the folder choice,
// the file-name rules, unreadable storages and finding or making the GPX folder.

#include "common/fakemtpdevice.h"
#include "devices/garmindevice.h"
#include "mtp/mtpprobe.h"
#include "mtp/mtpsessionscope.h"
#include "testsupport/mtptesting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace fq;

namespace {

// Device id 7 also appears as the 7 shifted into the interface id and as the 000/007 device node
// in the busy-device case below, so these must change together. Passing 8 for the class turns the
// interface into one the classifier rejects.
USBGarminCandidate candidate(qint64 cls = 6)
{
    USBInterfaceSummary mtp{(quint64(7) << 8), 0, cls, 1, 1, "MTP", std::nullopt};
    return USBGarminCandidate{7, 0x091E, 0x4F42, "eTrex", {mtp}, std::nullopt};
}

// The path goes into the XML unescaped, so callers must not pass characters such as & or <. The
// model text is fixed, which is why the expected steps can spell out eTrex 32x.
QByteArray garminXML(const QString &path)
{
    return ("<?xml version=\"1.0\"?><Device><Model><Description>eTrex 32x</Description></Model>"
            "<MassStorageMode><DataType><Name>GPSData</Name><File><Location><Path>" +
            path +
            "</Path><FileExtension>GPX</FileExtension></Location></File></DataType></MassStorageMode></"
            "Device>")
        .toUtf8();
}

// The opener hands out the caller's own fake, so a test can still look at its operations and close
// count after the probe has finished with the pipe.
MTPProbeResult probe(const std::shared_ptr<FakeMTPDevice> &fake)
{
    return probeMTPDevice(candidate(),
                          [fake](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> { return fake; });
}

// Keeps the listing order, so comparisons against this list check the order of the files as well
// as their paths.
QStringList names(const QList<MTPFileEntry> &files)
{
    QStringList list;
    for (const auto &f : files)
        list << f.folderPath + "/" + f.filename;
    return list;
}

} // namespace

TEST(MTPProbe, XMLNamingItsGPXFolderWithBackslashes)
{
    auto fake = std::make_shared<FakeMTPDevice>();
    fake->addFile("Garmin/GarminDevice.xml", garminXML("\\Garmin\\GPX\\"));
    fake->addFile("Garmin/GPX/track.GPX", "a");
    fake->addFile("Garmin/GPX/Current/Current.gpx", "c");
    // Inside Current only Current.gpx is listed. This second file must stay out of both the
    // listing and the count, which is why the last step says 2 GPX although three GPX files exist.
    fake->addFile("Garmin/GPX/Current/Other.gpx", "o");
    fake->addFile("Garmin/Activity/2024-05-01.fit", "f");
    const MTPProbeResult result = probe(fake);
    ASSERT_TRUE(result.device);
    EXPECT_FALSE(result.error);
    // The complete list is compared, so a step that is added, dropped or moved fails here. The XML
    // step shows the folder with its backslashes as written, while the last step and gpxFolder
    // hold the normalised Garmin/GPX.
    EXPECT_EQ(
        result.steps,
        (QStringList{
            "Interface 0 \"MTP\": accepted: still-image class (class 0x06 subclass 0x01 protocol 0x01)",
            "Opening interface 0 (MTP)", "Device info read: Garmin eTrex 32x 2.90", "Session opened",
            "Storage IDs: 0x00010001", "GarminDevice.xml found: model eTrex 32x, GPX folder \\Garmin\\GPX\\",
            "GPX folder: Garmin/GPX; 2 GPX, 1 FIT"}));
    EXPECT_EQ(result.device->gpxFolder, "Garmin/GPX");
    EXPECT_EQ(result.device->gpxStorage, 0x10001u);
    EXPECT_EQ(result.device->xmlModel, "eTrex 32x");
    EXPECT_EQ(names(result.device->files),
              (QStringList{"Garmin/GPX/track.GPX", "Garmin/GPX/Current/Current.gpx",
                           "Garmin/Activity/2024-05-01.fit"}));
    EXPECT_EQ(fake->operations().last(), 0x1003); // closed again
    EXPECT_EQ(fake->pipeCloses(), 1);
}

TEST(MTPProbe, FolderChoiceWithoutXML)
{
    auto fake = std::make_shared<FakeMTPDevice>();
    // With no XML to name a folder, an existing NewFiles is chosen even though the only listable
    // track lies in Garmin/GPX. Listing is independent of that choice, so a.gpx is still found.
    fake->addFolder("Garmin/NewFiles");
    fake->addFile("Garmin/GPX/a.gpx", "a");
    for (const char *skipped : {"Temp.gpx", "temp_2.GPX", ".hidden.gpx", "~lock.gpx"})
        fake->addFile(QString("Garmin/GPX/") + skipped, "x");
    // A folder whose name ends in .gpx must not be taken for a track; the expected count stays at
    // 1 GPX.
    fake->addFolder("Garmin/GPX/folder.gpx");
    const MTPProbeResult result = probe(fake);
    ASSERT_TRUE(result.device);
    EXPECT_TRUE(result.steps.contains("GarminDevice.xml not found"));
    EXPECT_EQ(result.steps.last(), "GPX folder: Garmin/NewFiles; 1 GPX, 0 FIT");
    EXPECT_EQ(result.device->gpxFolder, "Garmin/NewFiles");
    EXPECT_EQ(names(result.device->files), QStringList{"Garmin/GPX/a.gpx"});

    // On an empty device the folder name is still filled in as a default, but gpxStorage stays
    // unset because no storage holds that folder. Callers therefore can't treat a non-empty
    // gpxFolder as proof that the folder exists.
    auto bare = std::make_shared<FakeMTPDevice>();
    const MTPProbeResult none = probe(bare);
    EXPECT_EQ(none.device->gpxFolder, "Garmin/NewFiles");
    EXPECT_FALSE(none.device->gpxStorage);
    EXPECT_EQ(none.steps.last(), "GPX folder: Garmin/NewFiles; 0 GPX, 0 FIT");

    auto xmlOnly = std::make_shared<FakeMTPDevice>();
    // The XML names a folder that is not on the device. The name is kept for later use, again
    // without a storage.
    xmlOnly->addFile("garmin/garmindevice.xml", garminXML("Garmin/Tracks"));
    const MTPProbeResult named = probe(xmlOnly); // found by case-blind matching
    EXPECT_EQ(named.device->gpxFolder, "Garmin/Tracks");
    EXPECT_FALSE(named.device->gpxStorage);
}

TEST(MTPProbe, FailuresAndUnreadableStorages)
{
    auto fake = std::make_shared<FakeMTPDevice>();
    fake->addStorage(0x20001, "SD Card");
    // Storage 0x10001 comes with the fake; the SD card is added after it. Failing to read one
    // storage only adds a step, and the probe goes on with the other. The step prints codes in
    // decimal: 4101 is 0x1005 and 8200 is 0x2008.
    fake->storages[0].unreadable = true;
    fake->addFile("Garmin/GPX/a.gpx", "a", 0x20001);
    const MTPProbeResult result = probe(fake);
    ASSERT_TRUE(result.device);
    EXPECT_TRUE(
        result.steps.contains("Storage 0x00010001 unreadable: badResponse(operation: 4101, code: 8200)"));
    ASSERT_EQ(result.device->storages.size(), 1);
    EXPECT_EQ(result.device->gpxStorage, 0x20001u);

    // Class 8 is refused by the classifier, so the probe ends before the opener is called.
    // Dropping the first step skips the verdict on the interface, whose wording is tested
    // elsewhere.
    const MTPProbeResult rejected =
        probeMTPDevice(candidate(8), [](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> {
            ADD_FAILURE() << "nothing is opened";
            return nullptr;
        });
    EXPECT_EQ(rejected.error, MTPError::noMTPInterface());
    EXPECT_EQ(rejected.steps.mid(1), (QStringList{"No MTP interface found", "Error: noMTPInterface"}));

    // Without storage IDs there is nothing to list, so this refusal ends the probe with an error,
    // unlike a single unreadable storage. The pipe must still be closed once on this path.
    auto refusing = std::make_shared<FakeMTPDevice>();
    refusing->respondWith(0x1004, 0x2003);
    const MTPProbeResult noIDs = probe(refusing);
    EXPECT_EQ(noIDs.error, MTPError::badResponse(0x1004, 0x2003));
    EXPECT_EQ(noIDs.steps.last(), "Error: badResponse(operation: 4100, code: 8195)");
    EXPECT_EQ(refusing->pipeCloses(), 1);

    // A failure while listing does not discard the device: the result still carries it, with the
    // cause in listingError, and the last step says that listing failed.
    auto listing = std::make_shared<FakeMTPDevice>();
    listing->addFolder("Garmin/GPX");
    listing->respondWith(0x1008, 0x2002, 2);
    const MTPProbeResult listingFailed = probe(listing);
    ASSERT_TRUE(listingFailed.device);
    EXPECT_EQ(listingFailed.device->listingError, MTPError::badResponse(0x1008, 0x2002));
    EXPECT_EQ(listingFailed.steps.last(), "Listing failed: badResponse(operation: 4104, code: 8194)");

    // The opener's own error, and the holder of a busy device.
    QTemporaryDir proc;
    QDir().mkpath(proc.path() + "/4242/fd");
    QFile comm(proc.path() + "/4242/comm");
    ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
    // Ends in a newline as the kernel's comm files do; the expected step shows the name without
    // it.
    comm.write("gvfsd-mtp\n");
    comm.close();
    ASSERT_EQ(::symlink("/dev/bus/usb/000/007", QFile::encodeName(proc.path() + "/4242/fd/9").constData()),
              0);
    const MTPProbeResult busy = probeMTPDevice(
        candidate(),
        [](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> {
            throw MTPError::deviceInUse(QStringLiteral("The file manager"));
        },
        nullptr, proc.path());
    // Skips the verdict and the opening step. The holder is reported before the error itself.
    EXPECT_EQ(busy.steps.mid(2),
              (QStringList{"Held by gvfsd-mtp (pid 4242)", "Error: deviceInUse(\"The file manager\")"}));
    // An exception that is not an MTPError is turned into openFailed carrying its what() text, so
    // callers of the probe have one error type to handle.
    const MTPProbeResult foreign =
        probeMTPDevice(candidate(), [](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> {
            throw std::runtime_error("boom");
        });
    EXPECT_EQ(foreign.error, MTPError::openFailed("boom"));
}

TEST(MTPProbe, ThroughAKeptSession)
{
    auto fake = std::make_shared<FakeMTPDevice>();
    fake->addFile("Garmin/GPX/a.gpx", "a");
    PersistentMTPSession kept(
        candidate(), [fake](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> { return fake; });
    // The opener argument is empty because the kept session was given its own. Both probes go
    // through that one session, and the step at index 1 says so in place of the usual opening
    // line.
    const MTPProbeResult first = probeMTPDevice(candidate(), {}, &kept);
    const MTPProbeResult second = probeMTPDevice(candidate(), {}, &kept);
    EXPECT_EQ(first.steps[1], "Using the kept-open session on interface 0 (MTP)");
    EXPECT_EQ(first.device->files.size(), 1);
    // The second probe must describe the same device, while opens() stays at 1 and the session is
    // still there afterwards: a probe may not close a session it was lent.
    EXPECT_EQ(second.device, first.device);
    EXPECT_EQ(kept.opens(), 1);
    EXPECT_TRUE(kept.hasSession());
}

TEST(MTPProbe, XMLReadNoFurtherThanItsListedSize)
{
    auto fake = std::make_shared<FakeMTPDevice>();
    const quint32 xml = fake->addFile("Garmin/GarminDevice.xml", garminXML("Garmin/GPX"));
    // The device now claims 10 bytes for an XML that is much longer. The read is bounded by the
    // claimed size and fails once more data arrives, instead of growing in memory; the error ends
    // up in listingError and the device is still returned.
    fake->setReportedSize(xml, 10);
    const MTPProbeResult result = probe(fake);
    ASSERT_TRUE(result.device);
    EXPECT_EQ(result.device->listingError,
              MTPError::protocolError("File is larger than the 10 bytes read into memory"));
}

TEST(MTPProbe, PathsAndNames)
{
    // Outer spaces are trimmed, backslashes become slashes and empty pieces vanish, so mixed and
    // doubled separators reduce to Garmin/GPX. A path of separators alone becomes the empty
    // string.
    EXPECT_EQ(normaliseMTPPath(" /\\Garmin\\\\GPX/ "), "Garmin/GPX");
    EXPECT_EQ(normaliseMTPPath("///"), "");
    EXPECT_TRUE(isListableMTPFileName("track.GPX"));
    EXPECT_FALSE(isListableMTPFileName("TEMP.gpx"));
    // Starting with "temp" is not enough to be skipped: Temp.gpx and temp_2.GPX are left out
    // elsewhere in these tests, while a longer word such as this one is listed.
    EXPECT_TRUE(isListableMTPFileName("temperature.gpx"));
}

// GarminDevice.xml read over MTP gives what the same file gives on a drive: element names as
// written, so an element of another namespace that happens to be called Description or Path is
// not the model or the GPX folder.
TEST(MTPProbe, GarminDeviceXMLReadAsOnADrive)
{
    // The rows cover foreign-namespace elements placed before the real ones, blank elements that
    // must be passed over in favour of the next usable one, and broken XML, which gives the
    // default model and folder rather than an error.
    struct Case
    {
        const char *name;
        QByteArray xml;
        QString model;
        QString folder;
    } cases[] = {
        {"an extension element before the model",
         "<?xml version=\"1.0\"?><Device xmlns=\"http://www.garmin.com/xmlschemas/GarminDevice/v2\" "
         "xmlns:x=\"http://example.com/ext\"><x:Description>Extension data</x:Description>"
         "<x:Path>Ext/Out</x:Path><Model><Description>GPSMAP 66i</Description></Model>"
         "<MassStorageMode><DataType><File><Location><Path>Garmin/GPX</Path></Location></File>"
         "</DataType></MassStorageMode></Device>",
         "GPSMAP 66i", "Garmin/GPX"},
        {"an empty Description, then a DisplayName; an empty Path, then one",
         "<Device><Model><Description> </Description><DisplayName>Montana</DisplayName></Model><Path></Path>"
         "<Path>GPX</Path></Device>",
         "Montana", "GPX"},
        {"not XML", "<broken", "Garmin Device", "Garmin/GPX"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The parser's own result is checked against the row first. Otherwise the comparison with
        // the MTP result could succeed with both sides equally wrong.
        const GarminDeviceXML onDrive = GarminDeviceXMLParser::parse(c.xml);
        ASSERT_EQ(onDrive.modelName, c.model);
        auto fake = std::make_shared<FakeMTPDevice>();
        fake->addFile("Garmin/GarminDevice.xml", c.xml);
        const MTPProbeResult result = probe(fake);
        ASSERT_TRUE(result.device);
        EXPECT_EQ(result.device->xmlModel, onDrive.modelName);
        EXPECT_EQ(result.device->gpxFolder, c.folder);
        EXPECT_TRUE(result.steps.contains("GarminDevice.xml found: model " + c.model + ", GPX folder " + c.folder))
            << result.steps.join('\n').toStdString();
    }
}

TEST(GPXFolder, FoundOrMade)
{
    // created counts how many folders must be made on the device: 0 when the path exists in any
    // letter case, 1 when only Garmin is there, 2 on an empty device. The error rows expect 0, so
    // a refusal must come before anything is created.
    struct Case
    {
        const char *name;
        std::function<void(FakeMTPDevice &)> setup;
        QString path;
        std::optional<MTPError> error;
        int created;
    } cases[] = {
        {"an existing folder, doubled slashes", [](FakeMTPDevice &d) { d.addFolder("Garmin/GPX"); },
         "/Garmin//GPX/", std::nullopt, 0},
        {"matched ignoring case", [](FakeMTPDevice &d) { d.addFolder("Garmin/gpx"); }, "Garmin/GPX",
         std::nullopt, 0},
        {"GPX made inside Garmin", [](FakeMTPDevice &d) { d.addFolder("Garmin"); }, "Garmin/GPX",
         std::nullopt, 1},
        {"both made", [](FakeMTPDevice &) {}, "Garmin/GPX", std::nullopt, 2},
        {"a file in the way", [](FakeMTPDevice &d) { d.addFile("Garmin/GPX", "x"); }, "Garmin/GPX",
         MTPError::protocolError("GPX is a file, not a folder"), 0},
        {"no pieces", [](FakeMTPDevice &) {}, "//", MTPError::protocolError("No GPX folder to send to"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeMTPDevice>();
        c.setup(*fake);
        MTPSession session(fake);
        session.openSession();
        const QList<MTPStorageInfo> storages{session.getStorageInfo(0x10001)};
        // SendObjectInfo, 0x100C, is the operation that creates a folder. Taking the count
        // beforehand makes the check below measure only what findGPXFolder sends.
        const int before = fake->operations().count(0x100C);
        MTPFolderLocation location;
        const auto error =
            errorOf([&] { location = findGPXFolder(c.path, storages, std::nullopt, session); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fake->operations().count(0x100C) - before, c.created);
        if (!c.error) {
            // The location returns the path as it was passed in, so "/Garmin//GPX/" comes back
            // with its extra slashes even though the lookup ignored them.
            EXPECT_EQ(location.path, c.path);
            EXPECT_EQ(location.storageID, 0x10001u);
            const auto folder = fake->object(location.handle);
            ASSERT_TRUE(folder);
            EXPECT_TRUE(folder->folder);
            // Compared in lower case because an existing "gpx" folder is used under its own name
            // and not renamed.
            EXPECT_EQ(folder->name.toLower(), "gpx");
        }
    }

    // The storage: a preferred one the device lists, else the one holding Garmin, else the first.
    auto fake = std::make_shared<FakeMTPDevice>();
    fake->addStorage(0x20001, "SD Card");
    fake->addFolder("Garmin/GPX", 0x20001);
    MTPSession session(fake);
    session.openSession();
    const QList<MTPStorageInfo> storages{session.getStorageInfo(0x10001), session.getStorageInfo(0x20001)};
    // Storage 0x99 is not in the list, so the preference is ignored and the card that holds Garmin
    // wins. In the next call 0x10001 is listed, so it is used even though it has no Garmin folder.
    EXPECT_EQ(findGPXFolder("Garmin/GPX", storages, 0x99, session).storageID, 0x20001u);
    EXPECT_EQ(findGPXFolder("Garmin/GPX", storages, 0x10001, session).storageID, 0x10001u);
    EXPECT_EQ(errorOf([&] { findGPXFolder("Garmin/GPX", {}, std::nullopt, session); }),
              MTPError::protocolError("The device reported no storage"));
}

TEST(MTPProbe, AnOpenerThatGivesNoPipeIsAFailedOpen)
{
    const MTPPipeOpener none = [](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> {
        return nullptr;
    };
    const MTPError expected = MTPError::openFailed(QStringLiteral("the USB interface gave no connection"));
    EXPECT_EQ(expected.userMessage(),
              "Fernquarry could not open the device (the USB interface gave no connection).");

    // Every way a session is opened: the probe, a kept session, a one-off session, a read.
    const MTPProbeResult probed = probeMTPDevice(candidate(), none);
    EXPECT_EQ(probed.error, expected);
    EXPECT_EQ(probed.steps.last(), "Error: openFailed(\"the USB interface gave no connection\")");

    // Constructing the kept session opens nothing, so the missing pipe shows up only when the
    // probe asks for the session. The failed open must not leave a session behind.
    PersistentMTPSession kept(candidate(), none);
    const MTPProbeResult throughKept = probeMTPDevice(candidate(), {}, &kept);
    EXPECT_EQ(throughKept.error, expected);
    EXPECT_FALSE(kept.hasSession());

    // Catches only MTPError. Any other exception escapes and fails the test, and nullopt means
    // that nothing was thrown, which never equals the expected error.
    const auto thrown = [&](const std::function<void()> &open) -> std::optional<MTPError> {
        try {
            open();
        } catch (const MTPError &e) {
            return e;
        }
        return std::nullopt;
    };
    EXPECT_EQ(thrown([&] { withOneShotMTPSession(candidate(), none, 5.0, [](MTPSession &) {}); }), expected);
    EXPECT_EQ(thrown([&] { readMTPObject({}, nullptr, {}, candidate(), 5.0, none); }), expected);
    // The session's constructor refuses a null pipe itself, so code that builds one directly gets
    // the same error as code that goes through an opener.
    EXPECT_EQ(thrown([] { MTPSession session(nullptr); }), expected);
    EXPECT_EQ(thrown([&] { openMTPPipe({}, *mtpInterface(candidate())); }), expected);
}
