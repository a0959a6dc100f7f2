// The mounted-volume report on temporary folders: Garmin volumes with their listings and a
// blanked unit id, other volumes without names or files, and card owners; and the report of this
// computer's own volumes with a Garmin really mounted, where the machine lets a test mount one.

#include "common/loopmount.h"
#include "devices/drivereport.h"
#include "testsupport/fakedrive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace fq;

namespace {

// Makes the parent folders first, so callers can name a file in a folder that doesn't exist yet.
// The content is just a run of x characters, because the tests look only at sizes and names. A
// failed open ends this helper but not the test that called it, since a fatal assertion returns
// only from its own function.
void writeBytes(const QString &path, qsizetype size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

} // namespace

TEST(DriveReport, UnitIDsAreHidden)
{
    // Both the filled and the empty plain Id come out as (hidden), while the Id that carries an
    // attribute keeps its 7.
    EXPECT_EQ(
        hideUnitIDs("<Device><Id>3901234567</Id><Id></Id><Model><Id kind=\"x\">7</Id></Model></Device>"),
        QStringLiteral(
            "<Device><Id>(hidden)</Id><Id>(hidden)</Id><Model><Id kind=\"x\">7</Id></Model></Device>"));
    // The bytes FF FE are not valid UTF-8, and for such input no text is given back at all.
    EXPECT_FALSE(hideUnitIDs(QByteArray("<Id>\xff\xfe</Id>")));
    EXPECT_EQ(driveReportListedExtensions().size(), 9);
}

TEST(DriveReport, AGarminVolumeIsListedWithoutTheUsersFileNames)
{
    test::FakeDrive drive;
    // The folder has to exist before the copy, because QFile::copy doesn't create missing folders
    // and its result isn't checked here.
    drive.mkpath("Garmin");
    QFile::copy(test::testData("GarminDevice.xml"), drive.path("Garmin/GarminDevice.xml"));
    // The two tracks differ in the case of their extension but are counted together: 300 + 650 =
    // 950 bytes under .gpx. The .fit file gets a count of its own.
    writeBytes(drive.path("Garmin/GPX/a.gpx"), 300);
    writeBytes(drive.path("Garmin/GPX/B.GPX"), 650);
    writeBytes(drive.path("Garmin/GPX/c.fit"), 40);
    QDir().mkpath(drive.path("Garmin/GPX/Current"));
    writeBytes(drive.path("Map/gmapsupp.img"), 4096);
    writeBytes(drive.path("README"), 12);
    // The dot file appears nowhere in the expected listing, not even in a count; the one file
    // without an extension is README.
    writeBytes(drive.path(".hidden"), 5);

    const DriveReportVolume volume = driveReportVolume(drive.root, std::nullopt, 8'000'000, *drive.fs);
    EXPECT_TRUE(volume.isGarmin);
    EXPECT_EQ(volume.name, "GARMIN");
    EXPECT_EQ(volume.model, "GPSMAP 66i");
    EXPECT_EQ(volume.mapSupport, DeviceCapabilities::mapSupport("GPSMAP 66i"));
    EXPECT_EQ(volume.totalBytes, 8'000'000);
    EXPECT_EQ(volume.freeBytes, 4'000'000'000);
    EXPECT_TRUE(volume.removable);
    EXPECT_EQ(volume.format, StorageFormat::fat());
    // Fatal, because the next lines dereference the optional.
    ASSERT_TRUE(volume.deviceXML);
    EXPECT_TRUE(volume.deviceXML->contains("<Id>(hidden)</Id>"));
    EXPECT_FALSE(volume.deviceXML->contains("3901234567"));
    EXPECT_FALSE(volume.cardOwner);

    // Read from the copied file, so the expected listing still holds when the test data changes
    // size.
    const QString xmlSize = QString::number(QFileInfo(drive.path("Garmin/GarminDevice.xml")).size());
    // The top level comes first, then each of its folders again as a heading with its contents,
    // indented two spaces per level. Within a folder the named entries precede the counts, and the
    // counts are ordered by extension.
    EXPECT_EQ(volume.listing, (QStringList{
                                  "Garmin/",
                                  "Map/",
                                  "1 (no extension) file, 12 bytes (names not included)",
                                  "Garmin/",
                                  "  GarminDevice.xml  " + xmlSize + " bytes",
                                  "  GPX/",
                                  "    Current/",
                                  "    1 .fit file, 40 bytes (names not included)",
                                  "    2 .gpx files, 950 bytes (names not included)",
                                  "Map/",
                                  "  gmapsupp.img  4096 bytes",
                              }));
    // A folder that can't be read yields one line with the given indent, so it can't be mistaken
    // for an empty folder.
    EXPECT_EQ(driveReportListing(drive.path("nowhere"), 1, "  ", *drive.fs), QStringList{"  (can't read)"});
}

TEST(DriveReport, OtherVolumesAndCardsKeepTheirNamesAndFilesOut)
{
    test::FakeDrive stick(QStringLiteral("HOLIDAY PHOTOS"));
    // Clears what the fake drive holds; the next line recreates the root along with a bare Garmin
    // folder.
    QDir(stick.root).removeRecursively();
    QDir().mkpath(stick.path("Garmin"));
    writeBytes(stick.path("secret.jpg"), 10);

    // The sources borrow a plain pointer to the file system owned by stick, which outlives the
    // call. The size lookup answers with nothing, hence the missing total below.
    const QList<DriveReportVolume> records = [&] {
        DriveReportSources sources;
        sources.mountedVolumes = {stick.root};
        sources.fs = stick.fs.get();
        sources.totalBytes = [](const QString &) { return std::nullopt; };
        return collectDriveReportVolumes({}, sources).volumes;
    }();
    ASSERT_EQ(records.size(), 1);
    const DriveReportVolume &card = records.at(0);
    EXPECT_FALSE(card.isGarmin);
    // The volume was labelled HOLIDAY PHOTOS, and that label must not reach the report.
    EXPECT_TRUE(card.name.isEmpty());
    EXPECT_TRUE(card.listing.isEmpty());
    EXPECT_FALSE(card.deviceXML);
    EXPECT_FALSE(card.model);
    EXPECT_FALSE(card.totalBytes);
    // A Garmin folder without GarminDevice.xml on a removable volume: a card, and with no
    // connected drives nobody holds it.
    EXPECT_EQ(card.cardOwner, "standalone (not inside a connected Garmin)");
}

TEST(DriveReport, AnUnreadableMountTableIsSaidNotTakenForNoVolumes)
{
    // No volumes are handed in, so the table at the given path has to be read, and that fails.
    DriveReportSources sources;
    sources.mountTablePath = QStringLiteral("/proc/self/no-such-table");
    const MountedDriveVolumes found = collectDriveReportVolumes({}, sources);
    EXPECT_TRUE(found.volumes.isEmpty());
    // The reason is built with strerror rather than spelled out, so the comparison doesn't depend
    // on the wording or language of the system's messages.
    EXPECT_EQ(found.tableTrouble, QStringLiteral("The mount table /proc/self/no-such-table could not be read (%1).")
                                      .arg(QString::fromLocal8Bit(std::strerror(ENOENT))));
}

TEST(DriveReport, AMountedGarminIsFoundInTheKernelsTableAndTracedToItsDisk)
{
    if (const QString refused = test::LoopMount::refusal(); !refused.isEmpty())
        GTEST_SKIP() << "this machine lets no test mount a file system: " << refused.toStdString();
    QTemporaryDir dir;
    const QString contents = dir.filePath(QStringLiteral("contents"));
    ASSERT_TRUE(QDir().mkpath(contents + QStringLiteral("/Garmin")));
    // Needs FQ_TEST_DATA in the environment; without it the source path would begin at /devices
    // and the copy would fail here.
    ASSERT_TRUE(
        QFile::copy(qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/devices/GarminDevice.xml"),
                    contents + QStringLiteral("/Garmin/GarminDevice.xml")));
    const QString root = dir.filePath(QStringLiteral("GARMIN"));
    // Declared after dir, so it is destroyed before the temporary folder is removed.
    test::LoopMount volume(root, contents);
    ASSERT_TRUE(volume.isMounted()) << volume.whyNot().toStdString();

    // Nothing handed in: the volumes of the mount table, traced through sysfs.
    const QList<DriveReportVolume> records = collectDriveReportVolumes({}).volumes;
    ASSERT_FALSE(records.isEmpty()) << "no volume found in the kernel's mount table";
    // The machine's own volumes may be in the list too, so the Garmin is searched for instead of
    // being expected at a fixed position.
    const auto garmin = std::find_if(records.cbegin(), records.cend(),
                                     [](const DriveReportVolume &record) { return record.isGarmin; });
    ASSERT_NE(garmin, records.cend()) << "the mounted Garmin is not among " << records.size() << " volumes";
    EXPECT_EQ(garmin->model, "GPSMAP 66i");
    // An image on a loop device counts as removable, as desktops show it.
    EXPECT_TRUE(garmin->removable);
    ASSERT_TRUE(garmin->trace);
    ASSERT_TRUE(garmin->trace->bsdName);
    // Only the start of the name is compared, since the number after it depends on which loop
    // device was free.
    EXPECT_TRUE(garmin->trace->bsdName->startsWith("loop")) << garmin->trace->bsdName->toStdString();
    EXPECT_EQ(garmin->trace->isInternal, false);
}
