#pragma once

// The MTP vocabulary: the operations the program sends, the datasets devices describe themselves
// with (and their parsers), the ObjectInfo built for new files, and the small records that the
// sending and listing code share.

#include "platform/mtperror.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

class QTimeZone;

namespace fq {

enum class MTPOperation : quint16 {
    getDeviceInfo = 0x1001,
    openSession = 0x1002,
    closeSession = 0x1003,
    getStorageIDs = 0x1004,
    getStorageInfo = 0x1005,
    getObjectHandles = 0x1007,
    getObjectInfo = 0x1008,
    getObject = 0x1009,
    deleteObject = 0x100B,
    sendObjectInfo = 0x100C,
    sendObject = 0x100D,
    setObjectPropValue = 0x9804,
};

std::optional<MTPOperation> mtpOperationFromCode(quint16 code);
QString mtpOperationName(MTPOperation operation);

constexpr quint16 mtpObjectFileNameProperty = 0xDC07;
constexpr quint16 mtpFolderFormat = 0x3001;
constexpr quint16 mtpUndefinedFormat = 0x3000;
constexpr quint32 mtpRootHandle = 0xFFFFFFFF;
constexpr quint32 mtpUnknownSize = 0xFFFFFFFF;

// How a data phase to the device is cut into USB transfers.
enum class MTPSendMode { automatic, split, splitZLP, splitZLPDate };
QString mtpSendModeRawValue(MTPSendMode mode);
std::optional<MTPSendMode> mtpSendModeFromRawValue(const QString &text);
QList<MTPSendMode> allMTPSendModes();

struct MTPFileEntry
{
    quint32 storageID = 0;
    quint32 handle = 0;
    QString filename;
    quint32 size = 0;
    QString folderPath;
    std::optional<QString> title;

    bool operator==(const MTPFileEntry &) const = default;
    QString id() const { return QString::number(storageID) + "/" + QString::number(handle); }
};

struct MTPStorageInfo
{
    quint32 id = 0;
    quint16 storageType = 0;
    quint16 accessCapability = 0;
    quint64 maxCapacity = 0;
    quint64 freeSpace = 0;
    QString description;
    QString volumeLabel;

    bool operator==(const MTPStorageInfo &) const = default;
    static MTPStorageInfo parse(QByteArrayView dataset, quint32 storageID);
};

struct MTPDeviceInfo
{
    quint16 standardVersion = 0;
    quint32 vendorExtensionID = 0;
    QString vendorExtensionDescription;
    QList<quint16> operationsSupported;
    QString manufacturer;
    QString model;
    QString deviceVersion;
    QString serialNumber;
    QList<quint16> captureFormats;
    QList<quint16> playbackFormats;

    bool operator==(const MTPDeviceInfo &) const = default;
    static MTPDeviceInfo parse(QByteArrayView dataset);
};

struct MTPObjectInfo
{
    quint32 handle = 0;
    quint32 storageID = 0;
    quint16 format = 0;
    quint32 size = 0;
    quint32 parent = 0;
    QString filename;

    bool operator==(const MTPObjectInfo &) const = default;
    bool isFolder() const { return format == mtpFolderFormat; }

    static MTPObjectInfo parse(QByteArrayView dataset, quint32 handle);
    static QByteArray dataset(quint32 storageID, quint32 parent, const QString &filename, quint32 size,
                              bool isFolder, const std::optional<QString> &captureDate = std::nullopt,
                              const std::optional<QString> &modificationDate = std::nullopt);
    // One line of the fixed fields as wire hex; the file name itself is never shown.
    static QString traceDump(QByteArrayView dataset);
};

// The free space of all storages, added without wrapping round; none without storages.
std::optional<quint64> totalFreeSpace(const QList<MTPStorageInfo> &storages);

struct MTPCreatedObject
{
    quint32 storageID = 0;
    quint32 handle = 0;
    QString name;
    QString folderPath;
    bool operator==(const MTPCreatedObject &) const = default;
};

struct MTPPartialOutcome
{
    struct Complete
    {
        MTPFileEntry entry;
        bool operator==(const Complete &) const = default;
    };
    struct Unresolved
    {
        QString reason;
        bool operator==(const Unresolved &) const = default;
    };
    struct Deleted
    {
        bool operator==(const Deleted &) const = default;
    };
    std::variant<Complete, Unresolved, Deleted> value;
    bool operator==(const MTPPartialOutcome &) const = default;
};

QString stalledBatchMessage(int done, int total);
// "HH:mm:ss.SSS" in local time, never in the user's locale.
QString batchLogTime(const QDateTime &date);
// "yyyyMMdd'T'HHmmss" in the given zone, for ObjectInfo dates.
QString objectInfoDateString(const QDateTime &date, const QTimeZone &zone);

// Upper-case hex of the bytes without separators.
QString hexBytes(QByteArrayView bytes);

} // namespace fq
