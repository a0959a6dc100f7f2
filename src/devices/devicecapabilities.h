#pragma once

// What is known about particular Garmin models: known USB products by product ID (for a name
// better than the device's own descriptors give) and how a model takes added maps.

#include "devices/garmindevice.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace fq {

enum class MapSupport { notSupported, singleGmapsupp, multipleImg, unknown };
QString rawValue(MapSupport support);
std::optional<MapSupport> mapSupportFromRawValue(const QString &raw);
QList<MapSupport> allMapSupports();

namespace DeviceCapabilities {

inline constexpr qint64 garminVendorID = 2334; // 0x091E

enum class MTPFeature { detect, open, list, receive, send, delete_ };
inline size_t qHash(MTPFeature feature, size_t seed = 0)
{
    return ::qHash(int(feature), seed);
}
QString rawValue(MTPFeature feature);
std::optional<MTPFeature> mtpFeatureFromRawValue(const QString &raw);
QList<MTPFeature> allMTPFeatures();

struct USBProduct
{
    qint64 productID = 0;
    QString model;
    QString reportsAs;
    DeviceTransportKind transport = DeviceTransportKind::mtp;
    QString mtpInterface; // notes for people; nothing reads them
    QString source;
    QSet<MTPFeature> confirmed;
};

const QList<USBProduct> &products();
// The known product of a Garmin vendor and product ID; nothing for another vendor or an unknown product.
std::optional<USBProduct> usbProduct(qint64 vendorID, qint64 productID);

// How a model takes added maps, by the first model-name prefix that begins the name (spaces and
// tabs trimmed, letter case ignored); unknown when none does.
MapSupport mapSupport(const QString &modelName);

} // namespace DeviceCapabilities

} // namespace fq
