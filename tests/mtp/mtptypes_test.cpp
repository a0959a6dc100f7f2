// Datasets, the ObjectInfo built for new folders and files, and the error sentences.

#include "mtp/mtptypes.h"
#include "mtp/ptpcontainer.h"

#include <QTimeZone>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Builds a dataset field by field. Each method appends in little-endian order whatever the host's
// byte order and returns the builder, so a chain of calls reads in the order of the bytes sent.
struct Bytes
{
    QByteArray b;
    Bytes &u16(quint16 v)
    {
        char x[2];
        qToLittleEndian(v, x);
        b.append(x, 2);
        return *this;
    }
    Bytes &u32(quint32 v)
    {
        char x[4];
        qToLittleEndian(v, x);
        b.append(x, 4);
        return *this;
    }
    Bytes &u64(quint64 v)
    {
        char x[8];
        qToLittleEndian(v, x);
        b.append(x, 8);
        return *this;
    }
    Bytes &str(const QString &s)
    {
        b.append(encodePTPString(s));
        return *this;
    }
};

// Ends right after the device version, where the serial number would follow, so a test can parse
// it as it is or append a serial.
QByteArray deviceInfoUpToVersion()
{
    Bytes d;
    d.u16(100).u32(6).u16(100).str("microsoft.com: 1.0;").u16(0);
    // An array is a 32-bit count followed by that many 16-bit codes, so a count of 2 must be
    // followed by exactly two. An empty array is the count alone.
    d.u32(2).u16(0x1001).u16(0x1002); // operations
    d.u32(0).u32(0);                  // events, properties
    d.u32(0).u32(1).u16(0x3000);      // capture, playback
    d.str("Garmin").str("fenix 7").str("12.34");
    return d.b;
}

} // namespace

TEST(MTPDatasets, DeviceInfoWithAndWithoutSerial)
{
    const MTPDeviceInfo noSerial = MTPDeviceInfo::parse(deviceInfoUpToVersion());
    EXPECT_EQ(noSerial.model, "fenix 7");
    EXPECT_EQ(noSerial.deviceVersion, "12.34");
    EXPECT_EQ(noSerial.operationsSupported, (QList<quint16>{0x1001, 0x1002}));
    EXPECT_EQ(noSerial.playbackFormats, (QList<quint16>{0x3000}));
    // A dataset that ends before the serial number still parses, and the serial is left empty.
    EXPECT_EQ(noSerial.serialNumber, "");
    EXPECT_EQ(
        MTPDeviceInfo::parse(QByteArray(deviceInfoUpToVersion() + encodePTPString("3391"))).serialNumber,
        "3391");
    // Cut inside the model: the whole parse fails.
    EXPECT_THROW(MTPDeviceInfo::parse(deviceInfoUpToVersion().left(60)), MTPError);
}

TEST(MTPDatasets, StorageInfoWithoutVolumeLabel)
{
    Bytes s;
    // The fixed fields take 2 + 2 + 2 + 8 + 8 + 4 = 26 bytes; then come the description and, where
    // the device sends one, the volume label.
    s.u16(3).u16(2).u16(0).u64(8'000'000'000).u64(123456).u32(0xFFFFFFFF).str("Internal Storage");
    // The storage ID isn't part of the dataset; the caller passes in the one it asked about.
    const MTPStorageInfo info = MTPStorageInfo::parse(s.b, 0x10001);
    EXPECT_EQ(info.id, 0x10001u);
    EXPECT_EQ(info.freeSpace, 123456u);
    EXPECT_EQ(info.description, "Internal Storage");
    EXPECT_EQ(info.volumeLabel, "");
    EXPECT_EQ(MTPStorageInfo::parse(QByteArray(s.b + encodePTPString("GARMIN")), 1).volumeLabel, "GARMIN");
    // Free space occupies bytes 14 to 21, so 20 bytes end inside it. A cut fixed field fails,
    // unlike a missing label.
    EXPECT_THROW(MTPStorageInfo::parse(s.b.left(20), 1), MTPError);
}

TEST(MTPDatasets, FolderObjectInfoLayoutAndTraceDump)
{
    const QByteArray d = MTPObjectInfo::dataset(65537, mtpRootHandle, "GPX", 0, true);
    // 52 fixed bytes (the PTP standard's ObjectInfo), then the name's count byte at offset 52.
    ASSERT_EQ(d.size(), 52 + 1 + 8 + 3);
    // The count covers the terminator: three letters and a null make 4 units, or 8 bytes. The
    // three bytes after them are empty strings of one zero byte each.
    EXPECT_EQ(quint8(d[52]), 4);
    EXPECT_EQ(qFromLittleEndian<quint16>(d.constData() + 4), 0x3001);
    EXPECT_EQ(qFromLittleEndian<quint32>(d.constData() + 8), 0u);
    // The root is written as parent 0 here, although a listing request names it as 0xFFFFFFFF.
    EXPECT_EQ(qFromLittleEndian<quint32>(d.constData() + 38), 0u);
    EXPECT_EQ(qFromLittleEndian<quint16>(d.constData() + 42), 1);
    EXPECT_EQ(d.right(5), QByteArray::fromHex("0000000000")); // terminator, then three empty strings

    // Values are dumped as bytes in the order sent, so storage 65537, or 0x00010001, reads
    // 01000100. The file name never reaches the trace, only its length.
    EXPECT_EQ(MTPObjectInfo::traceDump(d),
              "StorageID=01000100 ObjectFormat=0130 Protection=0000 CompressedSize=00000000 ThumbFormat=0000 "
              "ThumbSize=00000000 ThumbW=00000000 ThumbH=00000000 ImageW=00000000 ImageH=00000000 "
              "BitDepth=00000000 ParentObject=00000000 AssociationType=0100 AssociationDesc=00000000 "
              "SequenceNumber=00000000 Filename=len 0x04 (4 UTF-16 units incl. null, hidden) "
              "rest(dates, keywords)=000000");
    // The dump takes a cut dataset without throwing: five bytes fill the storage ID and half of
    // the format, and the later fields stay blank.
    EXPECT_EQ(MTPObjectInfo::traceDump(d.left(5)),
              "StorageID=01000100 ObjectFormat=01 Protection= CompressedSize= "
              "ThumbFormat= ThumbSize= ThumbW= ThumbH= ImageW= ImageH= "
              "BitDepth= ParentObject= AssociationType= AssociationDesc= "
              "SequenceNumber=");

    const MTPObjectInfo parsed = MTPObjectInfo::parse(d, 42);
    // The handle 42 comes from the argument to parse(), since the dataset has no field for it; the
    // other values are read back from the bytes.
    EXPECT_EQ(parsed, (MTPObjectInfo{42, 65537, 0x3001, 0, 0, "GPX"}));
    // Cut inside the fixed part fails; ending right after the name parses.
    EXPECT_THROW(MTPObjectInfo::parse(d.left(40), 1), MTPError);
    // 52 fixed bytes, the count byte and 8 bytes of name make 61. The dates and keywords after the
    // name may be missing.
    EXPECT_EQ(MTPObjectInfo::parse(d.left(61), 1).filename, "GPX");
}

TEST(MTPDatasets, FileObjectInfoWithDates)
{
    const QByteArray d = MTPObjectInfo::dataset(1, 0x2A, "a.gpx", 1234, false, std::nullopt,
                                                QStringLiteral("20261215T143005"));
    EXPECT_EQ(qFromLittleEndian<quint16>(d.constData() + 4), 0x3000);
    EXPECT_EQ(qFromLittleEndian<quint32>(d.constData() + 8), 1234u);
    EXPECT_EQ(qFromLittleEndian<quint32>(d.constData() + 38), 0x2Au);
    // Skips the fixed part and reads the four strings in order: name, capture date, modification
    // date, keywords. The given date must land in the third, and the empty ones must still be
    // written, or the later strings would shift.
    PTPReader r(QByteArrayView(d).sliced(52));
    EXPECT_EQ(r.readString(), "a.gpx");
    EXPECT_EQ(r.readString(), "");
    EXPECT_EQ(r.readString(), "20261215T143005");
    EXPECT_EQ(r.readString(), "");
    EXPECT_EQ(r.remaining(), 0);
}

TEST(MTPErrors, SentencesAndPlainDescriptions)
{
    EXPECT_EQ(MTPError::badResponse(0x100C, 0x200D).userMessage(),
              "The device refused a request (0x100C: Object write-protected).");
    // A response code without a known text is shown as its bare number.
    EXPECT_EQ(MTPError::badResponse(0x100C, 0x2010).userMessage(),
              "The device refused a request (0x100C: 0x2010).");
    // The plain description prints decimal numbers: 4105 is 0x1009 and 8201 is 0x2009. The user's
    // message above prints hex.
    EXPECT_EQ(MTPError::badResponse(4105, 8201).plainDescription(),
              "badResponse(operation: 4105, code: 8201)");
    EXPECT_EQ(MTPError::openFailed("x").plainDescription(), "openFailed(\"x\")");
    EXPECT_EQ(MTPError::timeout().plainDescription(), "timeout");

    const QString rest =
        " Eject it in the file manager and quit any photo or MTP app that shows it (such as gphoto2, "
        "Shotwell or digiKam), then unplug the device and plug it in again.";
    EXPECT_EQ(MTPError::deviceInUse().userMessage(), "Another app is using this device." + rest);
    EXPECT_EQ(MTPError::deviceInUse(QStringLiteral("The file manager")).userMessage(),
              "The file manager is using this device." + rest);
    EXPECT_EQ(MTPError::deviceInUse(QStringLiteral("gphoto2")).plainDescription(),
              "deviceInUse(\"gphoto2\")");
    // The app's name is part of the comparison, so an error that names an app differs from one
    // that doesn't.
    EXPECT_NE(MTPError::deviceInUse(QStringLiteral("a")), MTPError::deviceInUse());
    EXPECT_EQ(
        MTPError::verificationFailed("a.gpx", "2 of 3 points.").userMessage(),
        "a.gpx did not arrive complete. 2 of 3 points. Fernquarry removed the incomplete file; please try "
        "again.");
    EXPECT_EQ(describeMTPFailure(std::make_exception_ptr(MTPStalled(45))), "MTPStalled(seconds: 45)");
}

TEST(MTPTypes, SmallHelpers)
{
    EXPECT_EQ(stalledBatchMessage(1, 1),
              "The device stopped responding after 1 of 1 file. Unplug the device, plug "
              "it in again, then check what arrived before sending again.");
    EXPECT_TRUE(stalledBatchMessage(2, 5).startsWith("The device stopped responding after 2 of 5 files. "));
    EXPECT_EQ((MTPFileEntry{65537, 42, "a.gpx", 1, "Garmin/GPX", {}}).id(), "65537/42");
    EXPECT_EQ(mtpSendModeFromRawValue("split-zlp-date"), MTPSendMode::splitZLPDate);
    // Raw values must match exactly, including case; anything else gives no mode instead of a
    // default.
    EXPECT_FALSE(mtpSendModeFromRawValue("Split"));
    EXPECT_FALSE(mtpOperationFromCode(0x1006));
    EXPECT_EQ(mtpOperationFromCode(0x9804), MTPOperation::setObjectPropValue);

    // The zone is passed explicitly so the expected text doesn't depend on the machine's own zone.
    // The 250 milliseconds are dropped from the date string.
    const QTimeZone zone("Europe/Berlin");
    const QDateTime when(QDate(2026, 12, 15), QTime(14, 30, 5, 250), zone);
    EXPECT_EQ(objectInfoDateString(when, zone), "20261215T143005");
    EXPECT_EQ(batchLogTime(when).size(), 12);

    // Free space adds without wrapping round.
    EXPECT_FALSE(totalFreeSpace({}));
    MTPStorageInfo big;
    big.freeSpace = 0xFFFFFFFFFFFFFFF0ull;
    // A plain 64-bit sum of these two would wrap to 0xFFFFFFFFFFFFFFE0; the total stops at the
    // largest value instead. An empty list has no total at all, which is not the same as zero.
    EXPECT_EQ(totalFreeSpace({big, big}), 0xFFFFFFFFFFFFFFFFull);
    MTPStorageInfo small;
    small.freeSpace = 5;
    EXPECT_EQ(totalFreeSpace({small, small}), 10u);
}
