/*
 * Checks how a mounted drive is turned into a GarminDevice record, first by feeding bytes straight
 * to the XML parser and then by building small folder trees on a FakeDrive. fromVolume is the path
 * for a drive that carries Garmin/GarminDevice.xml, cardFromVolume the one for a removable card
 * without it, and the tests hold the two apart. The later tests take a finished card record and
 * let it create its GPX folder, with failures set up between the two steps. The rest covers the
 * names shown for drives and storages and the raw values of two enums.
 */
#include "devices/garmindevice.h"
#include "devices/testsupport/fakedrive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace fq;
using namespace fq::test;

namespace {

QByteArray deviceXML(const QByteArray &body)
{
    // The default namespace on the root covers the elements in body too, so the cases can write
    // bare tags. The last EdgeCases row skips this wrapper and is still read, so the parser does
    // not insist on the namespace.
    return "<?xml version=\"1.0\"?><Device xmlns=\"http://www.garmin.com/xmlschemas/GarminDevice/v2\">" +
           body + "</Device>";
}

// Drops the folders but keeps the order, so the comparisons below check sorting as well as
// content.
QStringList names(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result.append(QFileInfo(path).fileName());
    return result;
}

} // namespace

TEST(GarminDeviceXMLParser, ReadsModelPathAndUnitFromTheFixture)
{
    QFile file(testData(QStringLiteral("GarminDevice.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const GarminDeviceXML xml = GarminDeviceXMLParser::parse(file.readAll());
    EXPECT_EQ(xml.modelName, u"GPSMAP 66i");
    EXPECT_EQ(xml.gpxPath, u"Garmin/GPX");
    EXPECT_EQ(xml.unitID, u"3901234567");
}

TEST(GarminDeviceXMLParser, EdgeCases)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QString model;
        QString path;
        std::optional<QString> unit;
    };
    // The fallbacks are "Garmin Device", "Garmin/GPX" and no unit at all. Text is trimmed before
    // it is judged: a Description of two spaces counts as empty and yields to DisplayName, and "\n
    // 222\n" becomes "222". An Id counts as the unit when it sits directly under Device, so the
    // 111 inside Model is passed over. A syntax error ends the reading but does not discard what
    // was already found.
    const Case cases[] = {
        {"empty Description, then DisplayName",
         deviceXML("<Model><Description>  </Description></Model><DisplayName>Oregon 750</DisplayName>"),
         "Oregon 750", "Garmin/GPX", std::nullopt},
        {"no Path at all", deviceXML("<Model><Description>eTrex 32x</Description></Model>"), "eTrex 32x",
         "Garmin/GPX", std::nullopt},
        {"first non-empty Path wins",
         deviceXML(
             "<Location><Path> </Path></Location><Location><Path>GPX</Path></Location><Path>Other</Path>"),
         "Garmin Device", "GPX", std::nullopt},
        {"Id outside Device is not the unit", deviceXML("<Model><Id>111</Id></Model><Id>\n  222\n</Id>"),
         "Garmin Device", "Garmin/GPX", "222"},
        {"not XML", "this is not xml at all", "Garmin Device", "Garmin/GPX", std::nullopt},
        {"what came before an error counts",
         "<Device><Model><Description>GPSMAP 65</Description></Model><Id>42</Id><Broken a=></Device>",
         "GPSMAP 65", "Garmin/GPX", "42"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const GarminDeviceXML xml = GarminDeviceXMLParser::parse(c.bytes);
        EXPECT_EQ(xml.modelName, c.model);
        EXPECT_EQ(xml.gpxPath, c.path);
        EXPECT_EQ(xml.unitID, c.unit);
    }
}

TEST(GarminDevice, RecordFromVolumeWithFilesInOrder)
{
    FakeDrive drive;
    drive.writeFile("Garmin/GarminDevice.xml",
                    deviceXML("<Model><Description>GPSMAP 66i</Description></Model>"
                              "<Id>77</Id><Path>Garmin/GPX</Path>"));
    // The extension is matched without regard to case, so A.GPX is listed beside b.gpx. The ._
    // companion file has the right extension and must still be left out, as it holds no GPX data
    // of its own.
    drive.writeFile("Garmin/GPX/b.gpx", "x");
    drive.writeFile("Garmin/GPX/A.GPX", "x");
    drive.writeFile("Garmin/GPX/._b.gpx", "x");
    drive.writeFile("Garmin/GPX/notes.txt", "x");
    // FIT files from both folders end up in one list. The June file from Courses is expected ahead
    // of the May file from Activity, although it is written second here.
    drive.writeFile("Garmin/Activity/2024-05-01-08-00-00.fit", "x");
    drive.writeFile("Garmin/Courses/2024-06-01-08-00-00.FIT", "x");

    const auto device = GarminDevice::fromVolume(drive.root, *drive.fs);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->modelName, u"GPSMAP 66i");
    EXPECT_EQ(device->unitID, u"77");
    EXPECT_EQ(device->gpxFolderPath, drive.path("Garmin/GPX"));
    EXPECT_EQ(names(device->gpxFiles), QStringList({"A.GPX", "b.gpx"}));
    EXPECT_EQ(names(device->fitFiles), QStringList({"2024-06-01-08-00-00.FIT", "2024-05-01-08-00-00.fit"}));
    EXPECT_FALSE(device->isSDCard);
    EXPECT_EQ(device->volumeName, u"GARMIN");
    EXPECT_TRUE(device->healthNotices.isEmpty());
    // The id is made anew for each record, so reading one volume twice gives two ids. It cannot be
    // used to recognise a drive again.
    EXPECT_NE(device->id, GarminDevice::fromVolume(drive.root, *drive.fs)->id);
}

TEST(GarminDevice, GPXFolderAlwaysLiesInsideTheVolume)
{
    QTemporaryDir outside;
    struct Case
    {
        const char *what;
        QString path;
        QString expected; // relative to the root
    };
    // A path that would leave the volume is replaced by Garmin/GPX instead of failing the record.
    // "Garmin/../../GPX" goes down one level and up two, which ends above the root. "Inner/GPX"
    // passes through a link to Real inside the volume; it is accepted and kept as written, not
    // rewritten to Real/GPX.
    const Case cases[] = {
        {"plain", "GPX", "GPX"},
        {"parent component", "Garmin/../../GPX", "Garmin/GPX"},
        {"absolute", "/etc", "Garmin/GPX"},
        {"link leading out", "Linked/GPX", "Garmin/GPX"},
        {"link staying in", "Inner/GPX", "Inner/GPX"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDrive drive;
        drive.writeFile("Garmin/GarminDevice.xml", deviceXML("<Path>" + c.path.toUtf8() + "</Path>"));
        // The target of Inner has to exist for the link to resolve. No GPX folder is created below
        // it, so the check must also work for a path whose last part is not there yet.
        drive.mkpath("Real");
        QFile::link(outside.path(), drive.path("Linked"));
        QFile::link(drive.path("Real"), drive.path("Inner"));
        const auto device = GarminDevice::fromVolume(drive.root, *drive.fs);
        ASSERT_TRUE(device);
        EXPECT_EQ(device->gpxFolderPath, drive.path(c.expected));
    }
}

TEST(GarminDevice, NoRecordWhenEvenGarminGPXLeadsOutOfTheVolume)
{
    QTemporaryDir outside;
    FakeDrive drive;
    // The rejected /etc forces the fallback to Garmin/GPX, which is itself a link out here. The
    // fallback gets the same check as the path from the XML, and with nothing left to fall back on
    // there is no record.
    drive.writeFile("Garmin/GarminDevice.xml", deviceXML("<Path>/etc</Path>"));
    // Writing the XML first has created the Garmin folder that the link is placed in.
    ASSERT_TRUE(QFile::link(outside.path(), drive.path("Garmin/GPX")));
    EXPECT_FALSE(GarminDevice::fromVolume(drive.root, *drive.fs));
}

TEST(GarminDevice, NoDeviceRecordWithoutXML)
{
    FakeDrive drive;
    // A GPX folder alone does not make a device; that layout is left to cardFromVolume.
    drive.mkpath("Garmin/GPX");
    EXPECT_FALSE(GarminDevice::fromVolume(drive.root, *drive.fs));
    drive.mkpath("Garmin/GarminDevice.xml"); // a folder of that name is no file
    EXPECT_FALSE(GarminDevice::fromVolume(drive.root, *drive.fs));
}

TEST(GarminDevice, CardRecords)
{
    struct Case
    {
        const char *what;
        bool removable;
        StorageFormat format;
        bool garminIsFolder;
        bool hasXML;
        bool expected;
    };
    // The first two rows are accepted. Each later row differs from the first in one condition, so
    // a failure points at the rule that broke.
    const Case cases[] = {
        {"removable FAT card", true, StorageFormat::fat(), true, false, true},
        {"exFAT card", true, StorageFormat::exFAT(), true, false, true},
        {"APFS", true, StorageFormat::other("apfs"), true, false, false},
        {"ext4", true, StorageFormat::other("ext4"), true, false, false},
        {"not removable", false, StorageFormat::fat(), true, false, false},
        {"Garmin is a file", true, StorageFormat::fat(), false, false, false},
        {"has GarminDevice.xml", true, StorageFormat::fat(), true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDrive drive(QStringLiteral("GARMINCARD"));
        drive.volume->removable = c.removable;
        drive.volume->storageFormat = c.format;
        // The row where Garmin is a file has hasXML false, and must: nothing could be written
        // below a plain file.
        if (c.garminIsFolder)
            drive.mkpath("Garmin");
        else
            drive.writeFile("Garmin", "x");
        // An XML without a model or path is enough to rule the card out, because such a volume
        // belongs to fromVolume. This keeps one drive from being listed twice.
        if (c.hasXML)
            drive.writeFile("Garmin/GarminDevice.xml", deviceXML(""));
        const auto card = GarminDevice::cardFromVolume(drive.root, *drive.fs);
        ASSERT_EQ(card.has_value(), c.expected);
        if (card) {
            EXPECT_EQ(card->modelName, u"GARMINCARD (SD card)");
            // The path is filled in although the folder does not exist yet; ensureCardGPXFolder
            // creates it later.
            EXPECT_EQ(card->gpxFolderPath, drive.path("Garmin/GPX"));
            EXPECT_TRUE(card->isSDCard);
            EXPECT_FALSE(card->unitID);
        }
    }
}

TEST(GarminDevice, CardWithoutLabelIsNamedAfterItsFolder)
{
    FakeDrive drive(QStringLiteral("3A5F-1C2D"));
    // With the label gone, the name has to come from the last part of the mount path, which the
    // fake drive took from its constructor argument.
    drive.volume->label.clear();
    drive.mkpath("Garmin");
    const auto card = GarminDevice::cardFromVolume(drive.root, *drive.fs);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->modelName, u"3A5F-1C2D (SD card)");
}

TEST(GarminDevice, EnsureCardGPXFolder)
{
    FakeDrive drive;
    drive.mkpath("Garmin");
    auto card = GarminDevice::cardFromVolume(drive.root, *drive.fs);
    ASSERT_TRUE(card);
    // The folder is known by the identity it will have: verdicts of the first send stay with it.
    const QString identity = card->gpxFolderIdentity;
    ASSERT_FALSE(identity.isEmpty());
    // The result is an optional error, so an empty value means success.
    EXPECT_FALSE(card->ensureCardGPXFolder(*drive.fs));
    EXPECT_TRUE(QFileInfo(drive.path("Garmin/GPX")).isDir());
    // The trailing slash must not change the identity, and the identity computed before the folder
    // existed must equal the one computed now.
    EXPECT_EQ(drive.fs->folderIdentity(drive.path("Garmin/GPX/")), identity);
    // Guards against an identity that describes the nearest existing folder: before the call that
    // was Garmin.
    EXPECT_NE(drive.fs->folderIdentity(drive.path("Garmin")), identity);

    // A device record is left alone even with its folder missing.
    FakeDrive deviceDrive;
    deviceDrive.writeFile("Garmin/GarminDevice.xml", deviceXML(""));
    const auto device = GarminDevice::fromVolume(deviceDrive.root, *deviceDrive.fs);
    ASSERT_TRUE(device);
    // Reports success without doing anything, so callers can call it for cards and devices alike
    // but cannot conclude from it that a device's folder exists.
    EXPECT_FALSE(device->ensureCardGPXFolder(*deviceDrive.fs));
    EXPECT_FALSE(deviceDrive.exists("Garmin/GPX"));
    EXPECT_NE(device->gpxFolderIdentity, identity);
}

// Drives attached together are called by their model; two of one model by their volumes too.
TEST(GarminDevice, DisplayNamesTellDrivesOfOneModelApart)
{
    struct Drive
    {
        const char *model;
        const char *label;
        const char *mountPath;
    };
    struct Case
    {
        const char *name;
        QList<Drive> drives;
        QStringList names;
    };
    // Each row needs one step more than the row before: model, then label, then mount folder, then
    // full mount path. In the third row both GPSMAP drives are labelled GARMIN, so the folders
    // GARMIN and GARMIN1 decide, while the eTrex keeps its bare model because no other drive
    // shares it. In the last row the addition follows a model name that already ends in
    // parentheses.
    const Case cases[] = {
        {"models of their own",
         {{"GPSMAP 66i", "GARMIN", "/media/u/GARMIN"}, {"eTrex 32x", "GARMIN", "/media/u/GARMIN1"}},
         {"GPSMAP 66i", "eTrex 32x"}},
        {"one model, labels of their own",
         {{"GPSMAP 66i", "HIKING", "/media/u/HIKING"}, {"GPSMAP 66i", "CYCLING", "/media/u/CYCLING"}},
         {"GPSMAP 66i (HIKING)", "GPSMAP 66i (CYCLING)"}},
        {"one model and one label: the mount folders",
         {{"GPSMAP 66i", "GARMIN", "/media/u/GARMIN"},
          {"GPSMAP 66i", "GARMIN", "/media/u/GARMIN1"},
          {"eTrex 32x", "GARMIN", "/media/u/GARMIN2"}},
         {"GPSMAP 66i (GARMIN)", "GPSMAP 66i (GARMIN1)", "eTrex 32x"}},
        {"mount folders named alike as well: the whole mount path",
         {{"GARMIN (SD card)", "GARMIN", "/media/a/GARMIN"},
          {"GARMIN (SD card)", "GARMIN", "/media/b/GARMIN"}},
         {"GARMIN (SD card) (/media/a/GARMIN)", "GARMIN (SD card) (/media/b/GARMIN)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<GarminDevice> attached;
        for (const Drive &d : c.drives) {
            GarminDevice device;
            // The result is keyed by id. Without distinct ids the drives would fall onto one entry
            // and show the same name.
            device.id = QUuid::createUuid();
            device.modelName = QString::fromUtf8(d.model);
            device.volumeName = QString::fromUtf8(d.label);
            device.mountPath = QString::fromUtf8(d.mountPath);
            attached.append(device);
        }
        const QHash<QUuid, QString> names = GarminDevice::displayNames(attached);
        QStringList shown;
        // A QHash has no fixed order, so the names are fetched in the order of attached to make
        // them comparable.
        for (const GarminDevice &device : attached)
            shown << names.value(device.id);
        EXPECT_EQ(shown, c.names);
    }
}

TEST(GarminDevice, EnsureCardGPXFolderFailures)
{
    {
        SCOPED_TRACE("read-only card");
        FakeDrive drive;
        drive.mkpath("Garmin");
        auto card = GarminDevice::cardFromVolume(drive.root, *drive.fs);
        // Set after the record is made, so that the failure hits the creation of the GPX folder
        // and not the set-up.
        drive.calls.failStep = FailingCalls::Step::mkdir;
        drive.calls.failErrno = EROFS;
        const auto error = card->ensureCardGPXFolder(*drive.fs);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), u"Could not write file: Read-only file system");
    }
    {
        SCOPED_TRACE("card pulled out, mount folder gone");
        FakeDrive drive;
        drive.mkpath("Garmin");
        auto card = GarminDevice::cardFromVolume(drive.root, *drive.fs);
        // Takes away the whole mount folder, as unmounting may do, while the record still points
        // to it.
        ASSERT_TRUE(QDir(drive.root).removeRecursively());
        const auto error = card->ensureCardGPXFolder(*drive.fs);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), u"Could not write file: No such device");
        // The missing parents must not be created along the way. Otherwise the files would land in
        // an ordinary folder on the computer and look as if they had been sent.
        EXPECT_FALSE(QFileInfo::exists(drive.root));
    }
    {
        SCOPED_TRACE("card pulled out, an empty mount folder left on another file system");
        FakeDrive drive;
        drive.mkpath("Garmin");
        auto card = GarminDevice::cardFromVolume(drive.root, *drive.fs);
        // Adding 1 gives a value that differs from the real identity of the folder's file system,
        // without needing a second file system in the test.
        card->volumeIdentity = *card->volumeIdentity + 1; // the folder now lies on the computer's disk
        const auto error = card->ensureCardGPXFolder(*drive.fs);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), u"Could not write file: No such device");
        // The identity has to be compared before anything is created, or a stray folder would be
        // left behind.
        EXPECT_FALSE(drive.exists("Garmin/GPX"));
    }
}

TEST(GarminDeviceStorage, DisplayNamesAndRawValues)
{
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ((GarminDeviceStorage{GarminDeviceStorage::Kind::deviceMemory, "/m", {}, {}}).displayName(),
              u"Device memory");
    EXPECT_EQ((GarminDeviceStorage{GarminDeviceStorage::Kind::sdCard, "/m", {}, QStringLiteral("CARD")})
                  .displayName(),
              u"SD card (CARD)");
    // An absent label drops the parentheses too, so no "SD card ()" can appear.
    EXPECT_EQ((GarminDeviceStorage{GarminDeviceStorage::Kind::sdCard, "/m", {}, {}}).displayName(),
              u"SD card");
    EXPECT_EQ((GarminDeviceStorage{GarminDeviceStorage::Kind::standaloneCard, "/m", {}, {}}).displayName(),
              u"SD card (computer card reader)");
    EXPECT_EQ(garminDeviceStorageKindFromRawValue("sdCard"), GarminDeviceStorage::Kind::sdCard);
    // Raw values are matched exactly, case included; an unknown spelling gives no value instead of
    // a default.
    EXPECT_FALSE(garminDeviceStorageKindFromRawValue("SDCard"));
    EXPECT_EQ(deviceTransportKindFromRawValue("USB drive"), DeviceTransportKind::massStorage);
    EXPECT_EQ(rawValue(DeviceTransportKind::mtp), u"MTP");
    EXPECT_FALSE(deviceTransportKindFromRawValue("usb drive"));
}
