// USB keys, traces from a fixture sysfs tree, card owners and the owner lines of the report.

#include "common/fixturetree.h"
#include "devices/usbdisplayname.h"
#include "devices/usbtrace.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Builds fake sysfs and udev trees for one test. The reader is initialised from the two folders
// and the data path, so those members must stay declared before it. The trees are filled only in
// the constructor body, after the reader exists, so it has to look at them when a trace is asked
// for.
struct TraceFixture
{
    QTemporaryDir sysfs;
    QTemporaryDir udev;
    QString data = qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/devices/");
    USBTraceReader reader{sysfs.path(), udev.path(), data + QStringLiteral("mountinfo.txt")};
    TraceFixture()
    {
        // EXPECT in a constructor records the failure but lets the test go on, so a broken tree
        // shows up here first and then in the checks that follow.
        EXPECT_TRUE(test::buildFixtureTree(data + QStringLiteral("sysfs.tree"), sysfs.path()));
        EXPECT_TRUE(test::buildFixtureTree(data + QStringLiteral("udev.tree"), udev.path()));
    }
};

GarminDevice drive(const QString &model)
{
    GarminDevice device;
    device.id = QUuid::createUuid();
    device.modelName = model;
    return device;
}

} // namespace

TEST(USBTrace, Keys)
{
    // A missing half of the key is written as "?", and only when both halves are missing is there
    // no key. An empty serial number is not a missing one: it gives "20/", not "20/?".
    struct Case
    {
        std::optional<qint64> location;
        std::optional<QString> serial;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {20, QStringLiteral("ABC"), QStringLiteral("20/ABC")},
        {20, std::nullopt, QStringLiteral("20/?")},
        {std::nullopt, QStringLiteral("ABC"), QStringLiteral("?/ABC")},
        {std::nullopt, std::nullopt, std::nullopt},
        {20, QString(), QStringLiteral("20/")}, // an empty serial number is taken as it is
    };
    for (const Case &c : cases)
        EXPECT_EQ(makeUSBKey(c.location, c.serial), c.key);
    // Bus in the top byte, then a byte per port, so ports above 15 fit.
    EXPECT_EQ(usbLocationID(1, {1, 2}), qint64(0x0101020000000000));
    // Port 17 is 0x11 and fills the second byte, after bus 2 in the first. With four bits per port
    // it would not fit.
    EXPECT_EQ(usbLocationID(2, {17}), qint64(0x0211000000000000));
    // The fingerprint has a fixed length of 8, and a change in the last character of the serial
    // number must show in it.
    EXPECT_EQ(usbKeyFingerprint(QStringLiteral("20/ABC")).size(), 8);
    EXPECT_NE(usbKeyFingerprint(QStringLiteral("20/ABC")), usbKeyFingerprint(QStringLiteral("20/ABD")));
}

TEST(USBTrace, AGarminAndItsCardShareTheKeyOfTheirUSBDevice)
{
    TraceFixture f;
    const std::optional<USBTrace> memory = f.reader.trace(QStringLiteral("/media/user/GARMIN"));
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->bsdName, "sdb1");
    EXPECT_EQ(memory->protocolName, "usb");
    EXPECT_EQ(memory->isInternal, false);
    // The path runs upwards from the partition to the USB device, and the comparison depends on
    // that order.
    EXPECT_EQ(memory->classPath,
              (QStringList{"block:partition", "block:disk", "scsi:scsi_device", "scsi:scsi_target",
                           "scsi:scsi_host", "usb:usb_interface", "usb:usb_device"}));
    EXPECT_EQ(memory->vendorID, 0x091E);
    EXPECT_EQ(memory->productID, 0x4F42);
    EXPECT_EQ(memory->locationID, usbLocationID(1, {1, 2}));
    EXPECT_EQ(memory->serialPropertyNames, QStringList{"serial"});
    // The location goes into the key as a decimal number, followed by a slash and the serial
    // number.
    EXPECT_EQ(memory->usbKey, QString::number(usbLocationID(1, {1, 2})) + QStringLiteral("/0000e0c1a2b3"));

    // The card is the second LUN, mounted without a partition table.
    const std::optional<USBTrace> card = f.reader.trace(QStringLiteral("/media/user/GARMIN SD"));
    ASSERT_TRUE(card);
    // A whole disk without a partition number, so the trace has to work when the mounted device is
    // the disk itself.
    EXPECT_EQ(card->bsdName, "sdc");
    // Equal keys are what ties a card to the device it sits in, although the two are separate
    // disks.
    EXPECT_EQ(card->usbKey, memory->usbKey);
    EXPECT_EQ(f.reader.usbKeyForVolume(QStringLiteral("/media/user/GARMIN SD")), memory->usbKey);
}

TEST(USBTrace, VolumesOffUSB)
{
    TraceFixture f;
    // The laptop's card reader and the SATA disk: every level met, no USB device, no key.
    const std::optional<USBTrace> reader = f.reader.trace(QStringLiteral("/media/user/Trail Card"));
    ASSERT_TRUE(reader);
    // The walk ends at the host without meeting a USB device, so the vendor and the key stay unset
    // while the path is still reported.
    EXPECT_EQ(reader->classPath, (QStringList{"block:partition", "block:disk", "mmc", "mmc_host"}));
    EXPECT_EQ(reader->isInternal, false); // a card reader is removable
    EXPECT_FALSE(reader->vendorID);
    EXPECT_FALSE(reader->usbKey);

    const std::optional<USBTrace> disk = f.reader.trace(QStringLiteral("/"));
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->protocolName, "ata");
    EXPECT_EQ(disk->isInternal, true);
    // No USB levels here either: the trace exists and names its protocol, but has no key to
    // compare with a card's.
    EXPECT_EQ(disk->classPath,
              (QStringList{"block:partition", "block:disk", "scsi:scsi_device", "scsi:scsi_host"}));
    EXPECT_FALSE(disk->usbKey);

    // Not mounted, or not a block device: no trace at all.
    EXPECT_FALSE(f.reader.trace(QStringLiteral("/proc")));
    // An unknown mount point gives no trace, and the key lookup for the same path gives none as
    // well rather than an error.
    EXPECT_FALSE(f.reader.trace(QStringLiteral("/media/user/elsewhere")));
    EXPECT_FALSE(f.reader.usbKeyForVolume(QStringLiteral("/media/user/elsewhere")));
}

TEST(USBTrace, CardOwners)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    using SDCardAssociation::Device;
    struct Case
    {
        const char *what;
        std::optional<QString> cardKey;
        QList<Device> devices;
        SDCardOwner owner;
    };
    const QString key = QStringLiteral("1/X");
    // A single device with the card's key owns it; several make it ambiguous among just those.
    // Without a match, devices that have no key remain possible owners, and even one of them is
    // offered as ambiguous instead of being taken as the owner. If every device has a key and none
    // matches, or there are no devices, the card stands alone.
    const Case cases[] = {
        {"one device with the key", key, {{a, key}, {b, QStringLiteral("2/Y")}}, SDCardOwner::device(a)},
        {"two volumes of one device", key, {{a, key}, {b, key}}, SDCardOwner::ambiguous({a, b})},
        {"no match, one device without a key",
         key,
         {{a, QStringLiteral("2/Y")}, {b, std::nullopt}},
         SDCardOwner::ambiguous({b})},
        {"internal reader, one keyed device",
         std::nullopt,
         {{a, QStringLiteral("2/Y")}},
         SDCardOwner::standalone()},
        {"no key, keyless devices",
         std::nullopt,
         {{a, std::nullopt}, {c, std::nullopt}},
         SDCardOwner::ambiguous({a, c})},
        {"no devices", key, {}, SDCardOwner::standalone()},
    };
    for (const Case &t : cases)
        EXPECT_EQ(SDCardAssociation::owner({QStringLiteral("/media/card"), t.cardKey}, t.devices), t.owner)
            << t.what;
}

TEST(USBTrace, OwnerDescriptions)
{
    const GarminDevice edge = drive(QStringLiteral("Edge 1040"));
    const GarminDevice map = drive(QStringLiteral("GPSMAP 66i"));
    const QList<GarminDevice> drives{edge, map};
    EXPECT_EQ(sdCardOwnerDescription(SDCardOwner::device(map.id), drives), "device: GPSMAP 66i");
    // The second id belongs to no drive in the list, so it is shown as "?" and keeps its place
    // after the known name.
    EXPECT_EQ(sdCardOwnerDescription(SDCardOwner::ambiguous({edge.id, QUuid::createUuid()}), drives),
              "ambiguous, would ask: Edge 1040, ?");
    EXPECT_EQ(sdCardOwnerDescription(SDCardOwner::standalone(), drives),
              "standalone (not inside a connected Garmin)");
}

TEST(USBTrace, CandidateDisplayNames)
{
    USBGarminCandidate candidate;
    candidate.vendorID = 0x091E;
    candidate.productID = 20201;
    candidate.productName = QStringLiteral("Garmin MTP");
    struct Case
    {
        std::optional<QString> first, second;
        qint64 productID;
        QString productName;
        QString shown;
    };
    // The names are tried in order: the first, the second, a name known for the product ID, the
    // product name, and last the product ID itself. Each text is trimmed, and one that is blank
    // afterwards is passed over. ID 20201 therefore wins over the product name "x", and 0xabc is
    // padded to four upper-case digits, 0x0ABC.
    const Case cases[] = {
        {QStringLiteral("  fēnix 7 "), QStringLiteral("fenix"), 3, {}, QStringLiteral("fēnix 7")},
        {QStringLiteral(" \n"), QStringLiteral("Edge 540\n"), 3, {}, QStringLiteral("Edge 540")},
        {std::nullopt, std::nullopt, 20201, QStringLiteral("x"), QStringLiteral("DriveSmart 66")},
        {std::nullopt, std::nullopt, 3, QStringLiteral(" eTrex \t"), QStringLiteral("eTrex")},
        {std::nullopt, std::nullopt, 3, QStringLiteral("   "), QStringLiteral("Garmin device 0x0003")},
        {std::nullopt, std::nullopt, 0xabc, {}, QStringLiteral("Garmin device 0x0ABC")},
    };
    for (const Case &c : cases) {
        // One candidate serves all cases; both fields are overwritten in each pass, so nothing
        // carries over from the case before.
        candidate.productID = c.productID;
        candidate.productName = c.productName;
        EXPECT_EQ(usbGarminCandidateDisplayName(c.first, c.second, candidate), c.shown);
    }
}
