/*
 * Checks the rules that decide about a map install without touching a disk. Folder contents, free
 * space, ledger entries and the user's choice go in as plain values, and a decision comes out:
 * blocked, ask the user, use the card, cancelled or install under a given name. The main table
 * starts each case from one request that would succeed and changes a few fields. The remaining
 * tests cover the texts of the blocks, the status of files in a folder and the names given to
 * installed maps.
 */
#include "devicemaps/mapfiles.h"
#include "devicemaps/testsupport/printers.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

using Choice = MapConflictChoice;
using Decision = MapInstallDecision;
using Block = MapInstallBlock;

// Spells out a decision for the failure message; the comparison itself is made with ==. Kinds that
// carry no further data fall to the default and show just their number.
std::string describe(const Decision &d)
{
    QString text = QString::number(int(d.kind));
    switch (d.kind) {
    case Decision::Kind::blocked:
        text += u" blocked: " + d.block.message();
        break;
    case Decision::Kind::choose:
        text += u" choose " + d.existing + u" options";
        for (Choice c : d.options)
            text += u' ' + QString::number(int(c));
        text += u" message: " + d.message.value_or(QStringLiteral("<none>"));
        break;
    case Decision::Kind::install:
        text += u" install " + d.fileName + u" backup " +
                (d.backupExisting ? d.backupExisting->name : QStringLiteral("<none>")) +
                (d.deleteFirst ? u" deleteFirst" : u"") + u" warning: " +
                d.warning.value_or(QStringLiteral("<none>"));
        break;
    default:
        break;
    }
    return text.toStdString();
}

// Expected when the map in place has no ledger entry. With an entry the note is left out, as the
// map's origin is then known.
const QString purchaseNote =
    QStringLiteral("This may be a purchased map. A backup will be kept on your computer.");
const QString roomText = QStringLiteral("There isn't room for both maps. Fernquarry will back up the current "
                                        "map to your computer, check the backup, "
                                        "delete the map from the device, then install the new one. If the "
                                        "install fails, the device will have no map "
                                        "until you restore the backup.");
const QString unknownWarning = QStringLiteral(
    "Fernquarry doesn't know whether this device reads more than one map. The map is installed under its own "
    "name; if it doesn't appear on the device, the device may only read a file named gmapsupp.img.");

constexpr quint64 source = 99'000'000; // needs 100,000,000 with the margin
// The map plus a margin of 1,000,000 bytes, so 100,000,000. Tests at the bound use need and need -
// 1.
constexpr quint64 need = source + 1'000'000;
// The capitals are deliberate: the one-map rules look for gmapsupp.img and must find this file
// too, and the question must show the name as it stands on the device.
const MapFileInfo current{QStringLiteral("GMAPSUPP.IMG"), 50'000'000};

// The starting point for the table: a FAT storage, no choice made and no ledger entries. Fields
// that aren't set here keep the defaults of the request type.
MapInstallRequest request(MapSupport support, std::optional<qint64> free, QList<MapFileInfo> existing = {})
{
    MapInstallRequest r;
    r.sourceName = QStringLiteral("Alps.img");
    r.sourceSize = source;
    r.support = support;
    r.format = StorageFormat::fat();
    r.freeBytes = free;
    r.existing = std::move(existing);
    return r;
}

// The name is put in small letters, so matching it with GMAPSUPP.IMG has to ignore case. The
// request carries no file content, so the hash is a mere filler; name and size decide ownership
// here.
InstalledMap ledgerEntry(const MapFileInfo &file)
{
    return {QStringLiteral("unit:1"), file.name.toLower(),     file.size,
            QStringLiteral("00"),     QStringLiteral("a.img"), {}};
}

} // namespace

TEST(MapInstallEvaluate, Table)
{
    struct Case
    {
        const char *name;
        std::function<void(MapInstallRequest &)> setup;
        Decision expected;
    };
    const auto with = [](auto f) { return std::function<void(MapInstallRequest &)>(f); };
    // The question for a map without a ledger entry when no card slot is free: replace or cancel,
    // with the note about a purchased map.
    const Decision askReplace =
        Decision::choose(current.name, {Choice::replaceWithBackup, Choice::cancel}, purchaseNote);
    const Decision notEnough = Decision::blocked(Block::notEnoughSpace(need, qint64(need) - 1));

    const Case cases[] = {
        {"not supported wins over read-only", with([](auto &r) {
             // Both reasons apply. The missing map support is reported, since unlocking the card
             // wouldn't help.
             r.support = MapSupport::notSupported;
             r.readOnly = true;
         }),
         Decision::blocked(Block::mapsNotSupported())},
        {"read-only", with([](auto &r) { r.readOnly = true; }), Decision::blocked(Block::readOnly())},
        {"FAT bound", with([](auto &r) { r.sourceSize = 4'294'967'296; }),
         Decision::blocked(Block::tooLargeForFAT(4'294'967'296))},
        {"FAT just below the bound", with([](auto &r) {
             // 4,294,967,295 bytes is the largest file FAT32 can hold, one less than in the case
             // above. Free space is made unknown so that it can't block a map of this size.
             r.sourceSize = 4'294'967'295;
             r.freeBytes.reset();
         }),
         Decision::install("Alps.img", std::nullopt, false, std::nullopt)},
        {"exFAT has no bound", with([](auto &r) {
             r.sourceSize = 4'294'967'296;
             r.format = StorageFormat::exFAT();
             r.freeBytes.reset();
         }),
         Decision::install("Alps.img", std::nullopt, false, std::nullopt)},
        {"free exactly need", with([](auto &r) {
             // Free space equal to need is enough. The name "alps.IMG" differs from "Alps.img"
             // just in case, which is a clash on such a storage, so the new map gets "-2".
             r.existing = {{"alps.IMG", 1}};
         }),
         Decision::install("Alps-2.img", std::nullopt, false, std::nullopt)},
        {"free need - 1", with([](auto &r) { r.freeBytes = need - 1; }), notEnough},
        {"free -1", with([](auto &r) { r.freeBytes = -1; }),
         Decision::blocked(Block::notEnoughSpace(need, -1))},
        {"unknown free space never blocks", with([](auto &r) {
             // Unknown free space is different from zero or a negative number: the install goes
             // ahead, and a lack of room would show up during the copy.
             r.freeBytes.reset();
             r.sourceSize = 1;
         }),
         Decision::install("Alps.img", std::nullopt, false, std::nullopt)},
        {"unknown model warns", with([](auto &r) { r.support = MapSupport::unknown; }),
         Decision::install("Alps.img", std::nullopt, false, unknownWarning)},
        // One-map devices.
        {"one map, none in place", with([](auto &r) {
             // The hidden companion isn't a map, so the slot counts as free and no question is
             // asked.
             r.support = MapSupport::singleGmapsupp;
             r.existing = {{"._gmapsupp.img", 4096}};
         }),
         Decision::install("gmapsupp.img", std::nullopt, false, std::nullopt)},
        {"one map, none in place, no room", with([](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.freeBytes = need - 1;
         }),
         notEnough},
        {"one map in place always asks", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
         }),
         askReplace},
        {"install as second asks again", with([&](auto &r) {
             // A second map makes no sense on a device that reads one file. The choice is ignored
             // and the same question comes back.
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::installAsSecond;
         }),
         askReplace},
        {"card choice without a card asks again", with([&](auto &r) {
             // The card slot isn't marked free in this request, so the choice is out of date and
             // the question is asked again without that option.
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::installOnSDCard;
         }),
         askReplace},
        {"own map: no note, card offered", with([&](auto &r) {
             // The entry matches in name and size, so the note disappears. The free slot adds the
             // card between replace and cancel; the order of the options is part of the
             // comparison.
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.installed = {ledgerEntry(current)};
             r.sdCardSlotFree = true;
         }),
         Decision::choose(current.name, {Choice::replaceWithBackup, Choice::installOnSDCard, Choice::cancel},
                          std::nullopt)},
        {"card chosen", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.sdCardSlotFree = true;
             r.choice = Choice::installOnSDCard;
         }),
         Decision::useSDCard()},
        {"cancel", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::cancel;
         }),
         Decision::cancelled()},
        {"purchased, no card", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current, {"unlock.GMA", 10}};
         }),
         Decision::blocked(Block::protectedMapInPlace("This is a purchased map (it has an unlock file)."))},
        {"purchased though listed, card free", with([&](auto &r) {
             // The unlock file outweighs both the ledger entry and the choice to replace that was
             // already made. What is left to offer is the card.
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current, {"x.gma", 10}};
             r.installed = {ledgerEntry(current)};
             r.sdCardSlotFree = true;
             r.choice = Choice::replaceWithBackup;
         }),
         Decision::choose(current.name, {Choice::installOnSDCard, Choice::cancel},
                          "This is a purchased map (it has an unlock file). Fernquarry won't replace it, but "
                          "the SD card has a free map slot.")},
        {"purchased, card chosen", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current, {"x.gma", 10}};
             r.sdCardSlotFree = true;
             r.choice = Choice::installOnSDCard;
         }),
         Decision::useSDCard()},
        {"replace with backup", with([&](auto &r) {
             // There is room for both maps, so the old one is backed up and isn't deleted before
             // the copy. Unknown free space on the computer doesn't block the backup.
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::replaceWithBackup;
             r.macFreeBytes.reset();
         }),
         Decision::install("gmapsupp.img", current, false, std::nullopt)},
        {"computer one byte short for the backup", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::replaceWithBackup;
             // The backup needs the map's 50,000,000 bytes and a margin of 1,000,000. The computer
             // has 50,999,999, one byte too few.
             r.macFreeBytes = current.size + 1'000'000 - 1;
         }),
         Decision::blocked(Block::notEnoughMacSpaceForBackup(current.size + 1'000'000))},
        {"replace, no room, delete-first not allowed", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::replaceWithBackup;
             r.freeBytes = need - 1;
         }),
         notEnough},
        {"replace, no room, delete-first offered", with([&](auto &r) {
             // The new map doesn't fit beside the old one. Deleting first is riskier, so it takes
             // a second question, and the text joins the note about a purchased map with the
             // warning about room.
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::replaceWithBackup;
             r.freeBytes = need - 1;
             r.allowDeleteFirst = true;
         }),
         Decision::choose(current.name, {Choice::replaceDeletingFirst, Choice::cancel},
                          purchaseNote + u' ' + roomText)},
        {"own map, delete-first offered", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.installed = {ledgerEntry(current)};
             r.choice = Choice::replaceWithBackup;
             // 50,000,000 bytes are free and deleting the old map gives another 50,000,000, which
             // is exactly need. The map is listed in the ledger, so the message is the warning
             // about room without the note.
             r.freeBytes = need - current.size;
             r.allowDeleteFirst = true;
         }),
         Decision::choose(current.name, {Choice::replaceDeletingFirst, Choice::cancel}, roomText)},
        {"replace, even deleting is too little", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::replaceWithBackup;
             // One byte less: 49,999,999 + 50,000,000 = 99,999,999. Deleting wouldn't make enough
             // room, so the question isn't asked. The block reports the free space as it is now,
             // without the old map's size.
             r.freeBytes = need - current.size - 1;
             r.allowDeleteFirst = true;
         }),
         Decision::blocked(Block::notEnoughSpace(need, need - current.size - 1))},
        {"delete first", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::replaceDeletingFirst;
             // The risk has been accepted, so the decision is to install with a backup and the
             // deletion first. The warning text is carried along.
             r.freeBytes = need - current.size;
             r.allowDeleteFirst = true;
         }),
         Decision::install("gmapsupp.img", current, true, roomText)},
        {"delete first, free unknown", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::replaceDeletingFirst;
             r.freeBytes.reset();
             r.allowDeleteFirst = true;
         }),
         Decision::install("gmapsupp.img", current, true, roomText)},
        {"delete first not allowed, free unknown", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::replaceDeletingFirst;
             // Deleting first needs permission as well as the choice. Without it, unknown free
             // space is reported as 0 in the block, unlike in a plain install, where it doesn't
             // block.
             r.freeBytes.reset();
         }),
         Decision::blocked(Block::notEnoughSpace(need, 0))},
        {"delete first, computer full", with([&](auto &r) {
             r.support = MapSupport::singleGmapsupp;
             r.existing = {current};
             r.choice = Choice::replaceDeletingFirst;
             r.allowDeleteFirst = true;
             // A negative number is a known value and means no room; only a missing value counts
             // as unknown. The device has enough space here, so the computer is the sole reason
             // for the block.
             r.macFreeBytes = -1;
         }),
         Decision::blocked(Block::notEnoughMacSpaceForBackup(current.size + 1'000'000))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This base request would install Alps.img with exactly enough room, so a different result
        // comes from the fields that the case changes.
        MapInstallRequest r = request(MapSupport::multipleImg, need);
        c.setup(r);
        const Decision got = evaluate(r);
        EXPECT_TRUE(got == c.expected) << "got " << describe(got) << "\nexpected " << describe(c.expected);
    }
}

TEST(MapInstallEvaluate, BlockMessages)
{
    struct Case
    {
        Block block;
        QString text;
    };
    // Sizes are shown in decimal units and rounded: 4,294,967,296 bytes become 4.29 GB, and
    // 99,999,999 become 100 MB, so the needed and the free size can look the same. A negative free
    // size is shown as "Zero KB".
    const Case cases[] = {
        {Block::tooLargeForFAT(4'294'967'296), "This map is 4.29 GB. The device's storage is formatted as "
                                               "FAT32, which can't hold files of 4 GB or more. "
                                               "Choose a smaller map, or split the area into smaller maps."},
        {Block::notEnoughSpace(100'000'000, 99'999'999),
         "Not enough space. The map needs 100 MB, and only 100 MB is free."},
        {Block::notEnoughSpace(1'500'000, 250'000),
         "Not enough space. The map needs 1.5 MB, and only 250 KB is free."},
        {Block::notEnoughSpace(1'500'000, -1),
         "Not enough space. The map needs 1.5 MB, and only Zero KB is free."},
        {Block::notEnoughMacSpaceForBackup(51'000'000),
         "Your computer needs 51 MB free to back up the map being replaced."},
        {Block::protectedMapInPlace("This is a Garmin map file."),
         "This is a Garmin map file. This device reads only one map file, gmapsupp.img, so Fernquarry won't "
         "replace it."},
        {Block::mapsNotSupported(), "This device can't load extra maps."},
        {Block::readOnly(), "This device or card is write-protected, so nothing can be copied to it. If it's "
                            "an SD card, slide its lock "
                            "switch up, then insert it again."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.block.message().toStdString(), c.text.toStdString());
}

TEST(MapFiles, StatusAndListing)
{
    // Mixes names in small and capital letters with two hidden companions, one of a map and one of
    // an unlock file. Neither companion may have an effect on the results below.
    const QList<MapFileInfo> folder{{"gmapprom.img", 10}, {"gmapsupp.img", 20}, {"._x.gma", 1},
                                    {"._topo.img", 4096}, {"Topo.IMG", 30},     {"notes.txt", 5}};
    // The entry's name differs from the file's in case alone. With size 30 the file counts as
    // installed; with 31 it falls back to read-only.
    const QList<InstalledMap> ledger{{"k", "TOPO.img", 30, "h", "t.img", {}}};
    EXPECT_EQ(mapImageFiles(folder),
              (QList<MapFileInfo>{{"gmapprom.img", 10}, {"gmapsupp.img", 20}, {"Topo.IMG", 30}}));
    EXPECT_FALSE(hasUnlockFile(folder)); // an AppleDouble companion is no unlock file
    // The protection goes by name alone: this file is neither in the folder list nor in the
    // ledger. The hidden companion of such a map, checked further down, doesn't get it.
    EXPECT_EQ(mapFileStatus("GMAPDEM.img", 1, folder, ledger),
              MapFileStatus::protectedBecause("This is a Garmin map file."));
    EXPECT_EQ(mapFileStatus("Topo.IMG", 30, folder, ledger), MapFileStatus::installedByFernquarry());
    EXPECT_EQ(mapFileStatus("Topo.IMG", 31, folder, ledger), MapFileStatus::readOnly());
    EXPECT_EQ(mapFileStatus("._gmapprom.img", 1, folder, ledger), MapFileStatus::readOnly());
    EXPECT_EQ(mapFileStatus("gmapsupp.img", 20, folder, ledger), MapFileStatus::readOnly());
}

TEST(MapFiles, InstalledNames)
{
    // Both "topo.img" and "Topo-2.IMG" are taken when case is ignored, so a new "Topo.img" has to
    // become "Topo-3.img".
    const QList<MapFileInfo> existing{{"topo.img", 1}, {"Topo-2.IMG", 1}};
    struct Case
    {
        QString source;
        QString expected;
    };
    // The folder part is dropped, accents are removed, and a run of other characters becomes one
    // underscore. If nothing is left, the name is "map". Names that begin like the device's own
    // map files get "map_" in front, so the result isn't taken for one of those. In the last case
    // the prefix counts towards the limit: "map_gmapbmap_" has 13 characters, which leaves 27 of
    // the 60 x's.
    const Case cases[] = {
        {"Alpen Österreich.IMG", "Alpen_Osterreich.img"},
        {"!!!.img", "map.img"},
        {"gmapsupp.img", "map_gmapsupp.img"},
        {"GMAP3D north.img", "map_GMAP3D_north.img"},
        {"Topo.img", "Topo-3.img"},
        {"/home/me/maps/Čeština — 東京 v2.img", "Cestina_v2.img"},
        {"gmapbmap " + QString(60, u'x') + ".img", "map_gmapbmap_" + QString(27, u'x') + ".img"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(uniqueMapImageFileName(c.source, existing).toStdString(), c.expected.toStdString());
    // The limit of 40 applies to the name without its extension, so the full file name can be 44
    // characters long.
    EXPECT_EQ(mapBaseName(QString(50, u'a') + ".img").size(), 40);
}
