#include "platform/photometadata.h"

#include "platform/logcategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace fq::photometadata {

namespace {

void logExiv2(int level, const char *text)
{
    // exiv2 reports broken files it can still read as warnings; they are noise for the user but
    // worth having in the log.
    const QString line = QString::fromUtf8(text).trimmed();
    if (level >= Exiv2::LogMsg::error)
        qCWarning(lcApp, "exiv2: %s", qPrintable(line));
    else
        qCDebug(lcApp, "exiv2: %s", qPrintable(line));
}

using ImagePtr = std::unique_ptr<Exiv2::Image>;

// The photo opened and its metadata read; null for anything that is not a local image file.
ImagePtr openImage(const QString &path)
{
    initialize();
    if (!QDir::isAbsolutePath(path) || !QFileInfo(path).isFile())
        return {};
    // A FileIo of our own, so that the path is never taken as a URL.
    Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(QFile::encodeName(path).toStdString()));
    ImagePtr image(Exiv2::ImageFactory::open(io).release());
    if (!image || !image->good())
        return {};
    image->readMetadata();
    return image;
}

bool writable(const Exiv2::Image &image, Exiv2::MetadataId metadata)
{
    const Exiv2::AccessMode mode = image.checkMode(metadata);
    return mode == Exiv2::amWrite || mode == Exiv2::amReadWrite;
}

template <class Body> auto guarded(Body body, decltype(body()) failed) -> decltype(body())
{
    try {
        return body();
    } catch (const Exiv2::AnyError &error) {
        qCDebug(lcApp, "exiv2: %s", error.what());
    } catch (const std::exception &error) {
        qCDebug(lcApp, "exiv2: %s", error.what());
    } catch (...) {
        qCDebug(lcApp, "exiv2: unknown failure");
    }
    return failed;
}

// Degrees as three rationals (degrees, minutes, seconds to a ten-thousandth).
Exiv2::URationalValue dmsValue(double degrees)
{
    constexpr long long secondDenominator = 10000;
    const long long total = std::llround(std::abs(degrees) * 3600.0 * secondDenominator);
    const long long whole = total / (3600 * secondDenominator);
    const long long minutes = (total / (60 * secondDenominator)) % 60;
    const long long seconds = total % (60 * secondDenominator);
    Exiv2::URationalValue value;
    value.value_.push_back({uint32_t(whole), 1});
    value.value_.push_back({uint32_t(minutes), 1});
    value.value_.push_back({uint32_t(seconds), uint32_t(secondDenominator)});
    return value;
}

// The XMP form of a coordinate: "DDD,MM.mmmmmmmR".
std::string xmpCoordinate(double degrees, char positive, char negative)
{
    const double absolute = std::abs(degrees);
    int whole = int(absolute);
    double minutes = (absolute - whole) * 60.0;
    if (minutes >= 59.99999995) {
        whole += 1;
        minutes = 0;
    }
    return QString::asprintf("%d,%.7f%c", whole, minutes, degrees >= 0 ? positive : negative).toStdString();
}

void eraseGroup(Exiv2::ExifData &exif, const std::string &group)
{
    for (auto it = exif.begin(); it != exif.end();) {
        if (it->groupName() == group)
            it = exif.erase(it);
        else
            ++it;
    }
}

void eraseXmpGPS(Exiv2::XmpData &xmp)
{
    for (auto it = xmp.begin(); it != xmp.end();) {
        if (it->groupName() == "exif" && it->tagName().rfind("GPS", 0) == 0)
            it = xmp.erase(it);
        else
            ++it;
    }
}

} // namespace

void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setHandler(logExiv2);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::XmpParser::initialize();
#ifdef EXV_ENABLE_BMFF
        Exiv2::enableBMFF(true);
#endif
    });
}

bool canOpen(const QString &absolutePath)
{
    return guarded([&] { return bool(openImage(absolutePath)); }, false);
}

bool canWrite(const QString &absolutePath)
{
    return guarded(
        [&] {
            const ImagePtr image = openImage(absolutePath);
            return image && writable(*image, Exiv2::mdExif);
        },
        false);
}

std::optional<QString> exifText(const QString &absolutePath, const char *key)
{
    return guarded(
        [&]() -> std::optional<QString> {
            const ImagePtr image = openImage(absolutePath);
            if (!image)
                return std::nullopt;
            Exiv2::ExifData &exif = image->exifData();
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it == exif.end())
                return std::nullopt;
            return QString::fromStdString(it->toString()).trimmed();
        },
        std::nullopt);
}

std::optional<QString> xmpText(const QString &absolutePath, const char *key)
{
    return guarded(
        [&]() -> std::optional<QString> {
            const ImagePtr image = openImage(absolutePath);
            if (!image)
                return std::nullopt;
            Exiv2::XmpData &xmp = image->xmpData();
            const auto it = xmp.findKey(Exiv2::XmpKey(key));
            if (it == xmp.end())
                return std::nullopt;
            return QString::fromStdString(it->toString()).trimmed();
        },
        std::nullopt);
}

std::optional<double> exifNumber(const QString &absolutePath, const char *key, long index)
{
    return guarded(
        [&]() -> std::optional<double> {
            const ImagePtr image = openImage(absolutePath);
            if (!image)
                return std::nullopt;
            Exiv2::ExifData &exif = image->exifData();
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it == exif.end() || index >= it->count())
                return std::nullopt;
            const Exiv2::Rational value = it->toRational(index);
            if (value.second == 0)
                return std::nullopt;
            return double(value.first) / double(value.second);
        },
        std::nullopt);
}

bool setExifText(const QString &absolutePath, const char *key, const QString &text)
{
    return guarded(
        [&] {
            const ImagePtr image = openImage(absolutePath);
            if (!image || !writable(*image, Exiv2::mdExif))
                return false;
            image->exifData()[key] = text.toStdString();
            image->writeMetadata();
            return true;
        },
        false);
}

bool writeGPS(const QString &absolutePath, const GPSFields &fields)
{
    if (!std::isfinite(fields.latitude) || !std::isfinite(fields.longitude) || !fields.utc.isValid())
        return false;
    return guarded(
        [&] {
            const ImagePtr image = openImage(absolutePath);
            if (!image || !writable(*image, Exiv2::mdExif))
                return false;
            const QDateTime utc = fields.utc.toUTC();
            const QTime time = utc.time();

            // Old GPS tags go first, so that nothing of an earlier position (its altitude, say)
            // stays next to the new one.
            Exiv2::ExifData &exif = image->exifData();
            eraseGroup(exif, "GPSInfo");
            exif["Exif.GPSInfo.GPSVersionID"] = std::string("2 2 0 0");
            exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string(fields.latitude >= 0 ? "N" : "S");
            exif["Exif.GPSInfo.GPSLatitude"] = dmsValue(fields.latitude);
            exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string(fields.longitude >= 0 ? "E" : "W");
            exif["Exif.GPSInfo.GPSLongitude"] = dmsValue(fields.longitude);
            std::optional<std::string> xmpAltitude;
            if (fields.altitude && std::isfinite(*fields.altitude)) {
                constexpr uint32_t denominator = 1000;
                const auto millimetres = uint32_t(std::llround(std::abs(*fields.altitude) * denominator));
                exif["Exif.GPSInfo.GPSAltitudeRef"] = std::string(*fields.altitude >= 0 ? "0" : "1");
                Exiv2::URationalValue altitude;
                altitude.value_.push_back({millimetres, denominator});
                exif["Exif.GPSInfo.GPSAltitude"] = altitude;
                xmpAltitude = std::to_string(millimetres) + "/" + std::to_string(denominator);
            }
            Exiv2::URationalValue stamp;
            stamp.value_.push_back({uint32_t(time.hour()), 1});
            stamp.value_.push_back({uint32_t(time.minute()), 1});
            stamp.value_.push_back({uint32_t(time.second()), 1});
            exif["Exif.GPSInfo.GPSTimeStamp"] = stamp;
            exif["Exif.GPSInfo.GPSDateStamp"] = utc.toString(QStringLiteral("yyyy:MM:dd")).toStdString();

            if (writable(*image, Exiv2::mdXmp)) {
                Exiv2::XmpData &xmp = image->xmpData();
                eraseXmpGPS(xmp);
                if (image->mimeType() == "image/png") {
                    xmp["Xmp.exif.GPSVersionID"] = std::string("2.2.0.0");
                    xmp["Xmp.exif.GPSLatitude"] = xmpCoordinate(fields.latitude, 'N', 'S');
                    xmp["Xmp.exif.GPSLongitude"] = xmpCoordinate(fields.longitude, 'E', 'W');
                    if (xmpAltitude) {
                        xmp["Xmp.exif.GPSAltitudeRef"] = std::string(*fields.altitude >= 0 ? "0" : "1");
                        xmp["Xmp.exif.GPSAltitude"] = *xmpAltitude;
                    }
                    xmp["Xmp.exif.GPSTimeStamp"] =
                        utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
                }
            }
            image->writeMetadata();
            return true;
        },
        false);
}

std::optional<GPSFields> readGPS(const QString &absolutePath)
{
    return guarded(
        [&]() -> std::optional<GPSFields> {
            const ImagePtr image = openImage(absolutePath);
            if (!image)
                return std::nullopt;
            const Exiv2::ExifData &exif = image->exifData();
            auto find = [&](const char *key) -> const Exiv2::Exifdatum * {
                const auto it = exif.findKey(Exiv2::ExifKey(key));
                return it == exif.end() ? nullptr : &*it;
            };
            // The sum of the first `count` rationals, each divided by the next power of 60.
            auto sexagesimal = [](const Exiv2::Exifdatum &datum) -> std::optional<double> {
                double sum = 0, scale = 1;
                for (long i = 0; i < std::min<long>(datum.count(), 3); ++i, scale *= 60) {
                    const Exiv2::Rational part = datum.toRational(i);
                    if (part.second == 0)
                        return std::nullopt;
                    sum += double(part.first) / double(part.second) / scale;
                }
                return datum.count() > 0 ? std::optional<double>(sum) : std::nullopt;
            };
            auto coordinate = [&](const char *key, const char *refKey,
                                  char negative) -> std::optional<double> {
                const Exiv2::Exifdatum *value = find(key);
                const Exiv2::Exifdatum *ref = find(refKey);
                if (!value || !ref)
                    return std::nullopt;
                const std::optional<double> degrees = sexagesimal(*value);
                const std::string side = ref->toString();
                if (!degrees || side.empty())
                    return std::nullopt;
                return side[0] == negative ? -*degrees : *degrees;
            };
            const std::optional<double> latitude =
                coordinate("Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S');
            const std::optional<double> longitude =
                coordinate("Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W');
            if (!latitude || !longitude)
                return std::nullopt;
            GPSFields fields{*latitude, *longitude, std::nullopt, {}};
            if (const Exiv2::Exifdatum *altitude = find("Exif.GPSInfo.GPSAltitude");
                altitude && altitude->count() > 0 && altitude->toRational(0).second != 0) {
                const Exiv2::Rational value = altitude->toRational(0);
                const Exiv2::Exifdatum *ref = find("Exif.GPSInfo.GPSAltitudeRef");
                const bool below = ref && ref->count() > 0 && ref->toLong(0) == 1;
                const double metres = double(value.first) / double(value.second);
                fields.altitude = below ? -metres : metres;
            }
            const Exiv2::Exifdatum *dateStamp = find("Exif.GPSInfo.GPSDateStamp");
            const Exiv2::Exifdatum *timeStamp = find("Exif.GPSInfo.GPSTimeStamp");
            if (dateStamp && timeStamp && timeStamp->count() == 3) {
                const QDate date = QDate::fromString(QString::fromStdString(dateStamp->toString()).trimmed(),
                                                     QStringLiteral("yyyy:MM:dd"));
                int parts[3];
                for (long i = 0; i < 3; ++i) {
                    const Exiv2::Rational part = timeStamp->toRational(i);
                    parts[i] = part.second == 0 ? -1 : int(part.first / part.second);
                }
                const QTime time(parts[0], parts[1], parts[2]);
                if (date.isValid() && time.isValid())
                    fields.utc = QDateTime(date, time, Qt::UTC);
            }
            return fields;
        },
        std::nullopt);
}

} // namespace fq::photometadata
