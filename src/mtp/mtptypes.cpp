/*
 * Converts between PTP datasets and the program's structs, and supplies the names, log texts and
 * dates that go with them. The parsers walk a dataset field by field with a reader that only moves
 * forward, so unwanted fields are still read to reach the next one. Writing an ObjectInfo, parsing
 * one and dumping one for the trace all rest on the same layout: 52 fixed bytes, then strings. The
 * functions share no changing state.
 */
#include "mtp/mtptypes.h"

#include "mtp/ptpcontainer.h"

#include <QLocale>
#include <QTimeZone>
#include <QtEndian>
#include <QtNumeric>
#include <algorithm>
#include <limits>

namespace fq {

// Checks the code before the cast, so a number from outside becomes an MTPOperation only if it is
// listed. 0x1007 is accepted, while 0x1006 gives no value. A new operation needs a case here as
// well as in mtpOperationName.
std::optional<MTPOperation> mtpOperationFromCode(quint16 code)
{
    switch (code) {
    case 0x1001:
    case 0x1002:
    case 0x1003:
    case 0x1004:
    case 0x1005:
    case 0x1007:
    case 0x1008:
    case 0x1009:
    case 0x100B:
    case 0x100C:
    case 0x100D:
    case 0x9804:
        return MTPOperation(code);
    default:
        return std::nullopt;
    }
}

QString mtpOperationName(MTPOperation operation)
{
    switch (operation) {
    case MTPOperation::getDeviceInfo:
        return QStringLiteral("getDeviceInfo");
    case MTPOperation::openSession:
        return QStringLiteral("openSession");
    case MTPOperation::closeSession:
        return QStringLiteral("closeSession");
    case MTPOperation::getStorageIDs:
        return QStringLiteral("getStorageIDs");
    case MTPOperation::getStorageInfo:
        return QStringLiteral("getStorageInfo");
    case MTPOperation::getObjectHandles:
        return QStringLiteral("getObjectHandles");
    case MTPOperation::getObjectInfo:
        return QStringLiteral("getObjectInfo");
    case MTPOperation::getObject:
        return QStringLiteral("getObject");
    case MTPOperation::deleteObject:
        return QStringLiteral("deleteObject");
    case MTPOperation::sendObjectInfo:
        return QStringLiteral("sendObjectInfo");
    case MTPOperation::sendObject:
        return QStringLiteral("sendObject");
    case MTPOperation::setObjectPropValue:
        return QStringLiteral("setObjectPropValue");
    }
    // Reached only for a value without a case above, which then has an empty name.
    return {};
}

QString mtpSendModeRawValue(MTPSendMode mode)
{
    switch (mode) {
    case MTPSendMode::automatic:
        return QStringLiteral("auto");
    case MTPSendMode::split:
        return QStringLiteral("split");
    case MTPSendMode::splitZLP:
        return QStringLiteral("split-zlp");
    case MTPSendMode::splitZLPDate:
        return QStringLiteral("split-zlp-date");
    }
    return {};
}

// mtpSendModeFromRawValue searches this list, so a mode left out here could be written as text but
// not read back.
QList<MTPSendMode> allMTPSendModes()
{
    return {MTPSendMode::automatic, MTPSendMode::split, MTPSendMode::splitZLP, MTPSendMode::splitZLPDate};
}

// Reuses mtpSendModeRawValue, so both directions share one set of spellings. The match is exact:
// "split-zlp" is found, "Split-ZLP" is not.
std::optional<MTPSendMode> mtpSendModeFromRawValue(const QString &text)
{
    for (MTPSendMode mode : allMTPSendModes())
        if (mtpSendModeRawValue(mode) == text)
            return mode;
    return std::nullopt;
}

// The dataset does not contain the storage's own ID, so the caller passes in the one it asked for.
MTPStorageInfo MTPStorageInfo::parse(QByteArrayView dataset, quint32 storageID)
{
    PTPReader r(dataset);
    MTPStorageInfo info;
    info.id = storageID;
    info.storageType = r.readUInt16();
    r.readUInt16(); // file system type
    info.accessCapability = r.readUInt16();
    info.maxCapacity = r.readUInt64();
    info.freeSpace = r.readUInt64();
    r.readUInt32(); // free space in objects
    info.description = r.readString();
    // Only the label, the last field, may fail. An MTPError from an earlier field leaves parse,
    // and no half-filled result is returned.
    try {
        info.volumeLabel = r.readString();
    } catch (const MTPError &) {
        info.volumeLabel.clear(); // many devices leave the label out
    }
    return info;
}

MTPDeviceInfo MTPDeviceInfo::parse(QByteArrayView dataset)
{
    PTPReader r(dataset);
    MTPDeviceInfo info;
    info.standardVersion = r.readUInt16();
    info.vendorExtensionID = r.readUInt32();
    r.readUInt16(); // vendor extension version
    info.vendorExtensionDescription = r.readString();
    r.readUInt16(); // functional mode
    info.operationsSupported = r.readUInt16Array();
    // These arrays vary in length, so reading them is the only way to find where the next field
    // starts.
    r.readUInt16Array(); // events
    r.readUInt16Array(); // device properties
    info.captureFormats = r.readUInt16Array();
    info.playbackFormats = r.readUInt16Array();
    info.manufacturer = r.readString();
    info.model = r.readString();
    info.deviceVersion = r.readString();
    // The serial number comes last, so when it cannot be read the fields before it are complete
    // and are kept.
    try {
        info.serialNumber = r.readString();
    } catch (const MTPError &) {
        info.serialNumber.clear();
    }
    return info;
}

MTPObjectInfo MTPObjectInfo::parse(QByteArrayView dataset, quint32 handle)
{
    PTPReader r(dataset);
    MTPObjectInfo info;
    info.handle = handle;
    info.storageID = r.readUInt32();
    info.format = r.readUInt16();
    r.readUInt16(); // protection
    info.size = r.readUInt32();
    r.readUInt16(); // thumb format
    // These six values take 24 bytes, which puts the parent at offset 38, where dataset() writes
    // it.
    for (int i = 0; i < 6; ++i)
        r.readUInt32(); // thumb size, thumb and image dimensions, bit depth
    info.parent = r.readUInt32();
    r.readUInt16(); // association type
    r.readUInt32(); // association description
    r.readUInt32(); // sequence number
    // The dates and keywords that follow the name are not read.
    info.filename = r.readString();
    return info;
}

QByteArray MTPObjectInfo::dataset(quint32 storageID, quint32 parent, const QString &filename, quint32 size,
                                  bool isFolder, const std::optional<QString> &captureDate,
                                  const std::optional<QString> &modificationDate)
{
    // Starting from zeros means that fields not written below go out as 0.
    QByteArray d(52, '\0');
    // The pointer is good only until the first append, which may move the buffer, so all fixed
    // fields are written before the strings.
    auto *p = reinterpret_cast<uchar *>(d.data());
    qToLittleEndian<quint32>(storageID, p + 0);
    qToLittleEndian<quint16>(isFolder ? mtpFolderFormat : mtpUndefinedFormat, p + 4);
    // protection 0 at 6
    qToLittleEndian<quint32>(isFolder ? 0 : size, p + 8);
    // thumb format at 12, six UInt32 zeros at 14..37
    qToLittleEndian<quint32>(parent == mtpRootHandle ? 0 : parent, p + 38);
    // Association type 1 marks a plain folder; it goes together with the folder format and size 0
    // above.
    qToLittleEndian<quint16>(isFolder ? 1 : 0, p + 42);
    // association description at 44, sequence number at 48
    d.append(encodePTPString(filename));
    // A missing date is sent as an empty string rather than left out, because the strings are told
    // apart only by their order: name, capture date, modification date, keywords.
    d.append(encodePTPString(captureDate.value_or(QString())));
    d.append(encodePTPString(modificationDate.value_or(QString())));
    d.append(encodePTPString(QString()));
    return d;
}

QString hexBytes(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex().toUpper());
}

// Accepts datasets of any length, even cut short ones, since it serves the trace. Values appear as
// the bytes lie in the dataset, low byte first: storage 0x00010001 reads 01000100.
QString MTPObjectInfo::traceDump(QByteArrayView dataset)
{
    // The fixed part of an ObjectInfo is 52 bytes: the PTP standard's widths, which these add up to.
    static const struct
    {
        const char *name;
        int width;
    } fields[] = {{"StorageID", 4},       {"ObjectFormat", 2},    {"Protection", 2},    {"CompressedSize", 4},
                  {"ThumbFormat", 2},     {"ThumbSize", 4},       {"ThumbW", 4},        {"ThumbH", 4},
                  {"ImageW", 4},          {"ImageH", 4},          {"BitDepth", 4},      {"ParentObject", 4},
                  {"AssociationType", 2}, {"AssociationDesc", 4}, {"SequenceNumber", 4}};
    QStringList entries;
    qint64 at = 0;
    for (const auto &f : fields) {
        // With 10 bytes, CompressedSize at offset 8 shows its 2 remaining bytes, and later fields
        // show nothing. Limiting the start to the size keeps sliced() within bounds.
        const qint64 n = std::clamp<qint64>(dataset.size() - at, 0, f.width);
        entries << QString::fromLatin1(f.name) + "=" +
                       hexBytes(dataset.sliced(std::min(at, dataset.size()), n));
        at += f.width;
    }
    if (dataset.size() > at) {
        // The first byte after the fixed part counts the name's UTF-16 units. Only this count is
        // logged, not the name.
        const int c = quint8(dataset[at]);
        entries << QStringLiteral("Filename=len 0x%1 (%2 UTF-16 units incl. null, hidden)")
                       .arg(QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                       .arg(QString::number(c));
        // Skips the count byte and two bytes per unit: a count of 9 puts the rest at 52 + 1 + 18 =
        // 71. A count that points past the end leaves the rest empty.
        const qint64 rest = at + 1 + 2 * qint64(c);
        entries << "rest(dates, keywords)=" +
                       (rest < dataset.size() ? hexBytes(dataset.sliced(rest)) : QString());
    }
    return entries.join(QLatin1Char(' '));
}

// No storages gives no value, which differs from storages with 0 bytes free.
std::optional<quint64> totalFreeSpace(const QList<MTPStorageInfo> &storages)
{
    if (storages.isEmpty())
        return std::nullopt;
    quint64 sum = 0;
    for (const auto &s : storages) {
        quint64 next = 0;
        // A sum too large for 64 bits stays at the maximum instead of wrapping round to a small
        // number.
        sum = qAddOverflow(sum, s.freeSpace, &next) ? std::numeric_limits<quint64>::max() : next;
    }
    return sum;
}

QString stalledBatchMessage(int done, int total)
{
    // The noun follows the total, not the number done: "1 of 3 files", "0 of 1 file".
    return "The device stopped responding after " + QString::number(done) + " of " + QString::number(total) +
           " " + (total == 1 ? "file" : "files") + ". " +
           "Unplug the device, plug it in again, then check what arrived before sending again.";
}

QString batchLogTime(const QDateTime &date)
{
    // The C locale keeps digits and layout the same whatever the user's language.
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("HH:mm:ss.zzz"));
}

// The text carries no zone, so the caller's choice of zone decides the clock time written:
// 14:05:09 UTC in a zone one hour ahead ends in T150509.
QString objectInfoDateString(const QDateTime &date, const QTimeZone &zone)
{
    return QLocale::c().toString(date.toTimeZone(zone), QStringLiteral("yyyyMMdd'T'HHmmss"));
}

} // namespace fq
