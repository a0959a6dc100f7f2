/*
 * Answers from fixed tables what a Garmin model or USB product can do. Map support is looked up by
 * the start of the model name, USB products by exact vendor and product number. The enums also
 * convert to strings and back; the way back searches the list of values with the forward
 * conversion, so each spelling is written in one place.
 */
#include "devices/devicecapabilities.h"

namespace fq {

namespace {

struct MapSupportRow
{
    // Compared without regard to case against the start of the model name; Latin-1 text only, as
    // the lookup converts it with fromLatin1().
    const char *prefix;
    MapSupport support;
    const char *source;
};

// First match wins: the order settles overlapping prefixes (GPSMAP 60CSx before GPSMAP 6).
const MapSupportRow mapSupportRows[] = {
    {"eTrex 10", MapSupport::notSupported, "Garmin: the eTrex 10 has no map memory for added maps"},
    {"eTrex Legend", MapSupport::singleGmapsupp, "older units read one gmapsupp.img"},
    {"eTrex Vista", MapSupport::singleGmapsupp, "older units read one gmapsupp.img"},
    {"GPSMAP 60", MapSupport::singleGmapsupp, "older units read one gmapsupp.img"},
    {"GPSMAP 76", MapSupport::singleGmapsupp, "older units read one gmapsupp.img"},
    {"eTrex 20", MapSupport::multipleImg, "reads every .img in Garmin/"},
    {"eTrex 30", MapSupport::multipleImg, "reads every .img in Garmin/"},
    {"eTrex 2", MapSupport::multipleImg, "eTrex 22x and later"},
    {"eTrex 3", MapSupport::multipleImg, "eTrex 32x and later"},
    {"GPSMAP 6", MapSupport::multipleImg, "GPSMAP 62, 64, 65, 66 families"},
    {"Montana", MapSupport::multipleImg, "all Montana models"},
    {"Oregon", MapSupport::multipleImg, "all Oregon models"},
};

// Strips only spaces and tabs at both ends; other white space stays and would defeat the prefix
// match. Text made up of nothing else becomes empty.
QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// These strings are also what mapSupportFromRawValue() accepts, so changing one makes text stored
// with the old spelling unreadable. A value without a case gives a null string.
QString rawValue(MapSupport support)
{
    switch (support) {
    case MapSupport::notSupported:
        return QStringLiteral("notSupported");
    case MapSupport::singleGmapsupp:
        return QStringLiteral("singleGmapsupp");
    case MapSupport::multipleImg:
        return QStringLiteral("multipleImg");
    case MapSupport::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

// A new enumerator must be added here as well as to rawValue(), or the reverse lookup can't find
// it.
QList<MapSupport> allMapSupports()
{
    return {MapSupport::notSupported, MapSupport::singleGmapsupp, MapSupport::multipleImg,
            MapSupport::unknown};
}

// The match is exact and case-sensitive: "multipleImg" is found, "multipleimg" gives nullopt.
std::optional<MapSupport> mapSupportFromRawValue(const QString &raw)
{
    for (MapSupport support : allMapSupports()) {
        if (rawValue(support) == raw)
            return support;
    }
    return std::nullopt;
}

namespace DeviceCapabilities {

QString rawValue(MTPFeature feature)
{
    switch (feature) {
    case MTPFeature::detect:
        return QStringLiteral("detect");
    case MTPFeature::open:
        return QStringLiteral("open");
    case MTPFeature::list:
        return QStringLiteral("list");
    case MTPFeature::receive:
        return QStringLiteral("receive");
    case MTPFeature::send:
        return QStringLiteral("send");
    // The enumerator has an underscore because delete is a C++ keyword; the string goes without
    // it.
    case MTPFeature::delete_:
        return QStringLiteral("delete");
    }
    return {};
}

// mtpFeatureFromRawValue() searches this list, so a feature left out here can't be read back from
// its string.
QList<MTPFeature> allMTPFeatures()
{
    return {MTPFeature::detect,  MTPFeature::open, MTPFeature::list,
            MTPFeature::receive, MTPFeature::send, MTPFeature::delete_};
}

std::optional<MTPFeature> mtpFeatureFromRawValue(const QString &raw)
{
    for (MTPFeature feature : allMTPFeatures()) {
        if (rawValue(feature) == raw)
            return feature;
    }
    return std::nullopt;
}

const QList<USBProduct> &products()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<USBProduct> table = {
        {20201,
         QStringLiteral("DriveSmart 66"),
         QStringLiteral("Drive x6"),
         DeviceTransportKind::mtp,
         QStringLiteral(
             "one MTP interface (class 6, subclass 1, protocol 1) with bulk in, bulk out and interrupt"),
         QStringLiteral("seen on a DriveSmart 66 in the field"),
         {MTPFeature::detect, MTPFeature::open, MTPFeature::list, MTPFeature::receive}},
    };
    return table;
}

std::optional<USBProduct> usbProduct(qint64 vendorID, qint64 productID)
{
    // Product numbers are unique only within one vendor, so another vendor's device with the
    // number 20201 must not match.
    if (vendorID != garminVendorID)
        return std::nullopt;
    for (const USBProduct &product : products()) {
        if (product.productID == productID)
            return product;
    }
    return std::nullopt;
}

// " eTrex 22x" is trimmed and lowercased, fails "etrex 20", then matches "etrex 2" and gives
// multipleImg. "GPSMAP 66" likewise passes over "GPSMAP 60" and stops at "GPSMAP 6". The prefix
// must open the name, so "Garmin Oregon" gives unknown, as does an empty name.
MapSupport mapSupport(const QString &modelName)
{
    const QString name = trimmedSpacesAndTabs(modelName).toLower();
    for (const MapSupportRow &row : mapSupportRows) {
        if (name.startsWith(QString::fromLatin1(row.prefix).toLower()))
            return row.support;
    }
    return MapSupport::unknown;
}

} // namespace DeviceCapabilities

} // namespace fq
