#include "devicemaps/mapfiles.h"

#include "devices/bytecount.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace fq {

namespace {

using Choice = MapConflictChoice;

const char *const reservedPrefixes[] = {"gmapprom", "gmapbmap", "gmap3d", "gmapdem"};

bool hasReservedPrefix(const QString &lowerName)
{
    for (const char *prefix : reservedPrefixes) {
        if (lowerName.startsWith(QLatin1StringView(prefix)))
            return true;
    }
    return false;
}

bool isAppleDouble(const QString &name)
{
    return name.startsWith(u"._");
}

QString bytes(quint64 count)
{
    return formatByteCount(qint64(std::min<quint64>(count, quint64(std::numeric_limits<qint64>::max()))));
}

// Whether `needed` bytes fit into `free`; a free space that couldn't be read never blocks.
bool fits(std::optional<qint64> free, quint64 needed)
{
    return !free || (*free >= 0 && quint64(*free) >= needed);
}

MapInstallDecision severalMaps(const MapInstallRequest &request, quint64 need)
{
    if (!fits(request.freeBytes, need))
        return MapInstallDecision::blocked(MapInstallBlock::notEnoughSpace(need, *request.freeBytes));
    std::optional<QString> warning;
    if (request.support == MapSupport::unknown) {
        warning = QStringLiteral(
            "Fernquarry doesn't know whether this device reads more than one map. The map is installed under "
            "its own name; if it doesn't appear on the device, the device may only read a file named "
            "gmapsupp.img.");
    }
    return MapInstallDecision::install(uniqueMapImageFileName(request.sourceName, request.existing),
                                       std::nullopt, false, warning);
}

MapInstallDecision oneMap(const MapInstallRequest &request, quint64 need)
{
    const QString gmapsupp = QString::fromLatin1(MapFiles::gmapsuppName);
    std::optional<MapFileInfo> current;
    for (const MapFileInfo &file : request.existing) {
        if (file.name.toLower() == gmapsupp) {
            current = file;
            break;
        }
    }

    if (!current) {
        if (fits(request.freeBytes, need))
            return MapInstallDecision::install(gmapsupp, std::nullopt, false, std::nullopt);
        return MapInstallDecision::blocked(MapInstallBlock::notEnoughSpace(need, *request.freeBytes));
    }

    if (const auto reason = protectionReason(current->name, request.existing)) {
        if (!request.sdCardSlotFree)
            return MapInstallDecision::blocked(MapInstallBlock::protectedMapInPlace(*reason));
        if (request.choice == Choice::cancel)
            return MapInstallDecision::cancelled();
        if (request.choice == Choice::installOnSDCard)
            return MapInstallDecision::useSDCard();
        return MapInstallDecision::choose(
            current->name, {Choice::installOnSDCard, Choice::cancel},
            *reason + u" Fernquarry won't replace it, but the SD card has a free map slot.");
    }

    const MapFileStatus status =
        mapFileStatus(current->name, current->size, request.existing, request.installed);
    std::optional<QString> note;
    if (status.kind != MapFileStatus::Kind::installedByFernquarry)
        note = QStringLiteral("This may be a purchased map. A backup will be kept on your computer.");
    QList<Choice> options{Choice::replaceWithBackup};
    if (request.sdCardSlotFree)
        options << Choice::installOnSDCard;
    options << Choice::cancel;
    const QString roomText = QStringLiteral(
        "There isn't room for both maps. Fernquarry will back up the current map to your computer, check the "
        "backup, delete the map from the device, then install the new one. If the install fails, the device "
        "will have no map until you restore the backup.");
    const quint64 backupNeed = current->size + MapFiles::spaceMargin;
    const bool macHasRoom = fits(request.macFreeBytes, backupNeed);
    // Both maps fit on the storage once the current one is gone.
    const auto fitsAfterDelete = [&] {
        return *request.freeBytes >= 0 && quint64(*request.freeBytes) + current->size >= need;
    };
    const MapInstallDecision ask = MapInstallDecision::choose(current->name, options, note);

    if (!request.choice || request.choice == Choice::installAsSecond)
        return ask;
    switch (*request.choice) {
    case Choice::installAsSecond:
        return ask;
    case Choice::installOnSDCard:
        return request.sdCardSlotFree ? MapInstallDecision::useSDCard() : ask;
    case Choice::cancel:
        return MapInstallDecision::cancelled();
    case Choice::replaceWithBackup:
        if (!macHasRoom)
            return MapInstallDecision::blocked(MapInstallBlock::notEnoughMacSpaceForBackup(backupNeed));
        if (fits(request.freeBytes, need))
            return MapInstallDecision::install(gmapsupp, current, false, std::nullopt);
        if (request.allowDeleteFirst && fitsAfterDelete()) {
            return MapInstallDecision::choose(current->name, {Choice::replaceDeletingFirst, Choice::cancel},
                                              note ? *note + u' ' + roomText : roomText);
        }
        return MapInstallDecision::blocked(MapInstallBlock::notEnoughSpace(need, *request.freeBytes));
    case Choice::replaceDeletingFirst:
        if (!macHasRoom)
            return MapInstallDecision::blocked(MapInstallBlock::notEnoughMacSpaceForBackup(backupNeed));
        if (request.allowDeleteFirst && (!request.freeBytes || fitsAfterDelete()))
            return MapInstallDecision::install(gmapsupp, current, true, roomText);
        return MapInstallDecision::blocked(
            MapInstallBlock::notEnoughSpace(need, request.freeBytes.value_or(0)));
    }
    return ask;
}

} // namespace

MapInstallDecision MapInstallDecision::blocked(const MapInstallBlock &block)
{
    MapInstallDecision decision;
    decision.kind = Kind::blocked;
    decision.block = block;
    return decision;
}

MapInstallDecision MapInstallDecision::choose(const QString &existing,
                                              const QList<MapConflictChoice> &options,
                                              const std::optional<QString> &message)
{
    MapInstallDecision decision;
    decision.kind = Kind::choose;
    decision.existing = existing;
    decision.options = options;
    decision.message = message;
    return decision;
}

MapInstallDecision MapInstallDecision::install(const QString &fileName,
                                               const std::optional<MapFileInfo> &backupExisting,
                                               bool deleteFirst, const std::optional<QString> &warning)
{
    MapInstallDecision decision;
    decision.kind = Kind::install;
    decision.fileName = fileName;
    decision.backupExisting = backupExisting;
    decision.deleteFirst = deleteFirst;
    decision.warning = warning;
    return decision;
}

MapInstallDecision MapInstallDecision::useSDCard()
{
    MapInstallDecision decision;
    decision.kind = Kind::useSDCard;
    return decision;
}

QString MapInstallBlock::message() const
{
    switch (kind) {
    case Kind::tooLargeForFAT:
        return u"This map is " + bytes(size) +
               u". The device's storage is formatted as FAT32, which can't hold files of 4 GB or more. "
               u"Choose a "
               u"smaller map, or split the area into smaller maps.";
    case Kind::notEnoughSpace:
        return u"Not enough space. The map needs " + bytes(size) + u", and only " +
               formatByteCount(std::max<qint64>(free, 0)) + u" is free.";
    case Kind::notEnoughMacSpaceForBackup:
        return u"Your computer needs " + bytes(size) + u" free to back up the map being replaced.";
    case Kind::protectedMapInPlace:
        return reason +
               u" This device reads only one map file, gmapsupp.img, so Fernquarry won't replace it.";
    case Kind::mapsNotSupported:
        return QStringLiteral("This device can't load extra maps.");
    case Kind::readOnly:
        return QStringLiteral(
            "This device or card is write-protected, so nothing can be copied to it. If it's an "
            "SD card, slide its lock switch up, then insert it again.");
    }
    return {};
}

QList<MapFileInfo> mapImageFiles(const QList<MapFileInfo> &files)
{
    QList<MapFileInfo> maps;
    for (const MapFileInfo &file : files) {
        if (file.name.toLower().endsWith(u".img") && !isAppleDouble(file.name))
            maps.append(file);
    }
    return maps;
}

bool hasUnlockFile(const QList<MapFileInfo> &files)
{
    return std::any_of(files.begin(), files.end(), [](const MapFileInfo &file) {
        return !isAppleDouble(file.name) && file.name.toLower().endsWith(u".gma");
    });
}

std::optional<QString> protectionReason(const QString &fileName, const QList<MapFileInfo> &files)
{
    if (isAppleDouble(fileName))
        return std::nullopt;
    const QString lower = fileName.toLower();
    if (hasReservedPrefix(lower))
        return QStringLiteral("This is a Garmin map file.");
    if (lower == QLatin1StringView(MapFiles::gmapsuppName) && hasUnlockFile(files))
        return QStringLiteral("This is a purchased map (it has an unlock file).");
    return std::nullopt;
}

MapFileStatus mapFileStatus(const QString &fileName, quint64 size, const QList<MapFileInfo> &files,
                            const QList<InstalledMap> &installed)
{
    if (isAppleDouble(fileName))
        return MapFileStatus::readOnly();
    if (const auto reason = protectionReason(fileName, files))
        return MapFileStatus::protectedBecause(*reason);
    const QString lower = fileName.toLower();
    for (const InstalledMap &map : installed) {
        if (map.fileName.toLower() == lower && map.size == size)
            return MapFileStatus::installedByFernquarry();
    }
    return MapFileStatus::readOnly();
}

MapInstallDecision evaluate(const MapInstallRequest &request)
{
    if (request.support == MapSupport::notSupported)
        return MapInstallDecision::blocked(MapInstallBlock::mapsNotSupported());
    if (request.readOnly)
        return MapInstallDecision::blocked(MapInstallBlock::readOnly());
    if (request.format.kind() == StorageFormat::Kind::fat && request.sourceSize >= MapFiles::fatSizeLimit)
        return MapInstallDecision::blocked(MapInstallBlock::tooLargeForFAT(request.sourceSize));
    const quint64 need = request.sourceSize + MapFiles::spaceMargin;
    if (request.support == MapSupport::singleGmapsupp)
        return oneMap(request, need);
    return severalMaps(request, need);
}

QString mapBaseName(const QString &sourceName)
{
    QString name = sourceName.mid(sourceName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);

    // Diacritics folded the same way whatever the user's language: decompose, drop the marks.
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString result;
    for (const char32_t c : decomposed.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
            category == QChar::Mark_SpacingCombining)
            continue;
        const bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                          c == U'-' || c == U'_';
        if (keep)
            result.append(QChar(char16_t(c)));
        else if (!result.endsWith(u'_'))
            result.append(u'_');
    }
    while (result.startsWith(u'_'))
        result.remove(0, 1);
    while (result.endsWith(u'_'))
        result.chop(1);
    if (result.isEmpty())
        result = QStringLiteral("map");
    const QString lower = result.toLower();
    if (hasReservedPrefix(lower) || lower == u"gmapsupp")
        result.prepend(u"map_");
    return result.left(MapFiles::baseNameLength);
}

QString uniqueMapImageFileName(const QString &sourceName, const QList<MapFileInfo> &existing)
{
    QSet<QString> taken;
    for (const MapFileInfo &file : existing)
        taken.insert(file.name.toLower());
    const QString base = mapBaseName(sourceName);
    QString candidate = base + u".img";
    for (int n = 2; taken.contains(candidate.toLower()); ++n)
        candidate = base + u'-' + QString::number(n) + u".img";
    return candidate;
}

} // namespace fq
