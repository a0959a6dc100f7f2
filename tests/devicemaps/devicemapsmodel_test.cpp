// The device maps model on temporary folders standing in for a Garmin's memory and its cards:
// storages and keys, the map list, install with its questions, replace and restore, stopping a
// copy, removal, eject, and a copy that outlives its sheet.

#include "devicemaps/devicemapsmodel.h"
#include "devicemaps/maptransferguard.h"
#include "devicemaps/testsupport/printers.h"
#include "devices/devicesendchecks.h"
#include "platform/diskejectclient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Every fixture folder is its own removable volume.
class FixtureVolumes : public VolumeInfo
{
public:
    QHash<QString, StorageFormat> formats; // FAT unless listed
    QHash<QString, QString> labels;
    QHash<QString, qint64> free; // 4 GB unless listed
    // The paths that count as volumes. A path under none of them has no root and no label, while
    // free space and format still fall back to their defaults.
    QStringList roots;

    // Picks the longest registered root that equals the path or is a parent folder of it. The
    // added slash keeps neighbours apart: with roots ".../GARMIN" and ".../GARMIN2", the path
    // ".../GARMIN2/Garmin" starts with both strings but matches just the second. Returns an empty
    // string when nothing matches.
    QString rootOf(const QString &path) const
    {
        QString best;
        for (const QString &root : roots) {
            if ((path == root || path.startsWith(root + '/')) && root.size() > best.size())
                best = root;
        }
        return best;
    }
    std::optional<QString> root(const QString &path) const override
    {
        const QString r = rootOf(path);
        return r.isEmpty() ? std::nullopt : std::optional<QString>(r);
    }
    // An unlisted root gives an empty label, which is how a card ends up with a display name that
    // has no label in it.
    QString name(const QString &path) const override { return labels.value(rootOf(path)); }
    std::optional<qint64> totalBytes(const QString &) const override { return 8'000'000'000; }
    // Free space is stored by volume root, so a question about a folder deep inside a volume gets
    // the same number as one about its mount path. Writing files doesn't lower it.
    std::optional<qint64> availableBytes(const QString &path) const override
    {
        return free.value(rootOf(path), 4'000'000'000);
    }
    bool isReadOnly(const QString &) const override { return false; }
    StorageFormat format(const QString &path) const override
    {
        return formats.value(rootOf(path), StorageFormat::fat());
    }
    bool isRemovable(const QString &) const override { return true; }
};

// Reports a chosen size for chosen files (a map too large for FAT without writing one).
class SizedFileSystem : public LocalFileSystem
{
public:
    using LocalFileSystem::LocalFileSystem;
    // Keyed by the exact path string, so a test must insert the same string that it later hands to
    // the model.
    QHash<QString, quint64> sizes;
    std::optional<quint64> fileSize(const QString &path) const override
    {
        if (sizes.contains(path))
            return sizes.value(path);
        return LocalFileSystem::fileSize(path);
    }
};

// Answers an eject by the volume's root, with success for a root that has no scripted answer. The
// coroutine finishes without suspending, but callers still wait for the model's callback through
// the event loop.
class ScriptedEjects : public DiskEjectClient
{
public:
    QHash<QString, DiskEjectStatus> answers;
    QStringList asked;
    QCoro::Task<DiskEjectStatus> ejectVolume(QString root) override
    {
        asked << root;
        co_return answers.value(root, DiskEjectStatus::ejected());
    }
};

// Runs the event loop until the condition holds or the time is up. A plain sleep would block this
// thread and keep queued events and coroutine steps from being delivered. The condition is checked
// before the deadline, so one that already holds returns true without processing any event.
bool settlesWithin(const std::function<bool()> &condition, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Creates the parent folders and overwrites an existing file. It returns void because ASSERT_TRUE
// needs that; a failed open leaves just this helper, and the calling test goes on.
void putMapsFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A different fill letter for each source lets a test tell from the bytes which of two equally
// large maps ended up on the device.
QByteArray filledBytes(char fill, int size = 100'000)
{
    return QByteArray(size, fill);
}

// A temporary folder with volumes, a ledger and the services that the model takes. The services
// keep pointers to the guard and the eject client and capture the fixture itself, so a model must
// be destroyed before its fixture; the tests get this by declaring the fixture first. The folder
// is the first member, so it is deleted after the other members are gone.
struct MapsFixture
{
    QTemporaryDir base;
    // Shared by the file system and the services, so a format, label or free size that a test
    // changes after building a model is seen by both.
    std::shared_ptr<FixtureVolumes> volumes = std::make_shared<FixtureVolumes>();
    std::shared_ptr<SizedFileSystem> fs = std::make_shared<SizedFileSystem>(volumes);
    std::shared_ptr<InstalledMapsLedger> ledger;
    MapTransferGuard guard;
    ScriptedEjects ejects;
    QStringList mounted;
    QHash<QString, QString> usbKeys;
    QHash<QString, QString> uuids;
    QList<GarminDevice> devices;

    // The ledger is opened in the body, when the temporary folder exists. Each fixture gets its
    // own ledger file, so entries don't carry over between tests.
    MapsFixture() { ledger = InstalledMapsLedger::open(base.filePath("library/installed-maps.json")); }

    // Registers the folder twice: as a root for path lookups and as a mounted volume that the
    // model can find. A folder missing from the first list would have no volume; missing from the
    // second, it wouldn't be offered as a card.
    QString volume(const QString &name, bool withGarminFolder = true)
    {
        const QString root = base.filePath(name);
        QDir().mkpath(withGarminFolder ? root + "/Garmin" : root);
        volumes->roots << root;
        mounted << root;
        return root;
    }
    // Adds a mounted volume with the device's description file and a matching record. The returned
    // reference points into the list, and adding another device may move the elements, so the
    // tests copy the record before they go on.
    GarminDevice &device(const QString &name, const QString &model, std::optional<QString> unitID = {})
    {
        const QString root = volume(name);
        putMapsFile(root + "/Garmin/GarminDevice.xml", "<Device/>");
        GarminDevice device;
        device.id = QUuid::createUuid();
        device.mountPath = root;
        device.modelName = model;
        device.unitID = unitID;
        devices << device;
        return devices.last();
    }
    QString source(const QString &name, char fill = 'a')
    {
        const QString path = base.filePath("downloads/" + name);
        putMapsFile(path, filledBytes(fill));
        return path;
    }
    DeviceMapsServices services()
    {
        DeviceMapsServices s;
        // The three lookups read the fixture's members when they are called, not when the services
        // are built, so later changes to the lists reach an existing model.
        s.mountedVolumes = [this] { return mounted; };
        s.usbKeyForVolume = [this](const QString &root) -> std::optional<QString> {
            // A root without an entry must give no value rather than an empty string, because two
            // volumes with empty keys would look like volumes with the same key.
            if (usbKeys.contains(root))
                return usbKeys.value(root);
            return std::nullopt;
        };
        s.volumeUUID = [this](const QString &root) -> std::optional<QString> {
            if (uuids.contains(root))
                return uuids.value(root);
            return std::nullopt;
        };
        s.volumes = volumes;
        s.libraryFolder = base.filePath("library");
        s.ejectClient = &ejects;
        s.guard = &guard;
        return s;
    }
    std::unique_ptr<DeviceMapsModel> model(const MapsTarget &target)
    {
        return std::make_unique<DeviceMapsModel>(target, devices, ledger, fs, services());
    }
};

// True once a copy has ended in success, failure or cancellation, so a test still has to check the
// phase or the error. Before the first install there is no task and the result is false. The
// isWorking check matters for a second copy, when the finished task of the first one may still be
// around.
bool copyEnded(const DeviceMapsModel &model)
{
    return !model.isWorking() && model.task() && model.task()->isFinished();
}

} // namespace

TEST(DeviceMapsModel, StorageKeysByUnitVolumeAndPath)
{
    MapsFixture f;
    const GarminDevice withUnit = f.device("GARMIN", "eTrex 30", QString("3891234567"));
    // An empty unit id counts as no unit id. Taken as it is, it would give "unit:" and make
    // devices without a number share one set of ledger entries. The key falls back to the volume's
    // UUID here, and to the path for the third device, which has neither.
    const GarminDevice emptyUnit = f.device("GARMIN2", "eTrex 30", QString(""));
    f.uuids.insert(emptyUnit.mountPath, "1A2B-3C4D");
    const GarminDevice noUUID = f.device("GARMIN3", "eTrex 30");
    auto model = f.model(MapsTarget::forDevice(withUnit));
    const auto memory = [](const QString &root) {
        return GarminDeviceStorage{GarminDeviceStorage::Kind::deviceMemory, root, StorageFormat::fat(), {}};
    };
    EXPECT_EQ(model->storageKey(memory(withUnit.mountPath), withUnit.unitID), "unit:3891234567");
    EXPECT_EQ(model->storageKey(memory(emptyUnit.mountPath), emptyUnit.unitID), "volume:1A2B-3C4D");
    EXPECT_EQ(model->storageKey(memory(noUUID.mountPath), std::nullopt), "path:" + noUUID.mountPath);
    // A card never keys by the unit id.
    GarminDeviceStorage card = memory(noUUID.mountPath);
    // The root and the unit id would do for a "unit:" key, so the changed kind alone decides. With
    // the unit's key, a card would share its ledger entries with the device memory. No UUID is
    // listed for this root, which leaves the path.
    card.kind = GarminDeviceStorage::Kind::sdCard;
    EXPECT_EQ(model->storageKey(card, QString("3891234567")), "path:" + noUUID.mountPath);
}

TEST(DeviceMapsModel, ListsOnlyMapFilesWithTheirStatus)
{
    MapsFixture f;
    const GarminDevice device = f.device("GARMIN", "eTrex 30");
    const QString garmin = device.mountPath + "/Garmin/";
    // One name for each rule: a map name that is protected in itself, a map protected by the
    // unlock file beside it, that unlock file with its extension in capitals, a hidden companion
    // file and a file that isn't a map.
    for (const char *name : {"GMAPBMAP.img", "gmapsupp.img", "unlock.GMA", "._gmapsupp.img", "notes.txt"})
        putMapsFile(garmin + name, "x");
    QDir().mkpath(garmin + "folder x.img");
    putMapsFile(device.mountPath + "/Map/other.img", "x"); // a map folder that isn't listed
    auto model = f.model(MapsTarget::forDevice(device));
    // Two of the five files become rows. The folder ending in ".img" is left out too, as is the
    // map in the other folder.
    ASSERT_EQ(model->rows().size(), 2);
    EXPECT_EQ(model->rows().at(0).file.name, "GMAPBMAP.img");
    EXPECT_EQ(model->rows().at(0).status, MapFileStatus::protectedBecause("This is a Garmin map file."));
    EXPECT_EQ(model->rows().at(1).file.name, "gmapsupp.img");
    EXPECT_EQ(model->rows().at(1).status,
              MapFileStatus::protectedBecause("This is a purchased map (it has an unlock file)."));
    // The text file counts in the listing, the folder doesn't.
    const QList<MapFileInfo> listing = model->listMapFolders(*model->selectedStorage());
    // The listing is wider than the rows: it keeps the unlock file and the hidden companion, since
    // the status of a map depends on what lies next to it.
    EXPECT_EQ(listing.size(), 5);
}

TEST(DeviceMapsModel, ACardIsAStorageOnlyOfTheDeviceThatOwnsIt)
{
    MapsFixture f;
    const GarminDevice a = f.device("GARMIN", "eTrex 30");
    const GarminDevice b = f.device("GARMINB", "Oregon 700");
    const QString mine = f.volume("CARD");
    const QString shared = f.volume("SHARED");
    const QString loose = f.volume("LOOSE");
    f.volumes->labels.insert(mine, "MAPS");
    // "CARD" sits in device a; "SHARED" matches two devices (b and a second record on its volume),
    // so it is ambiguous; "LOOSE" matches none and stands alone.
    f.usbKeys = {{a.mountPath, "k1"}, {b.mountPath, "k3"}, {mine, "k1"}, {shared, "k3"}, {loose, "k9"}};
    // Copies the record of device b and gives it a new id, so that key "k3" leads to two different
    // devices on one volume.
    f.devices << f.devices[1];
    f.devices.last().id = QUuid::createUuid();

    auto model = f.model(MapsTarget::forDevice(a));
    // Device memory comes first and is selected at the start; the card with the matching key "k1"
    // follows.
    ASSERT_EQ(model->storages().size(), 2);
    EXPECT_EQ(model->storages().at(0).displayName(), "Device memory");
    EXPECT_EQ(model->storages().at(1).root, mine);
    EXPECT_EQ(model->storages().at(1).displayName(), "SD card (MAPS)");
    EXPECT_EQ(model->selectedStorageID(), a.mountPath);

    auto other = f.model(MapsTarget::forDevice(f.devices[1]));
    EXPECT_EQ(other->storages().size(), 1); // the ambiguous card belongs to neither

    // Key "k9" belongs to no device, so the card is opened by its own root. It has no label, and
    // its display name says where it is instead.
    auto card = f.model(MapsTarget::forCard(loose));
    ASSERT_EQ(card->storages().size(), 1);
    EXPECT_EQ(card->storages().at(0).kind, GarminDeviceStorage::Kind::standaloneCard);
    EXPECT_EQ(card->storages().at(0).displayName(), "SD card (computer card reader)");
}

TEST(DeviceMapsModel, InstallRefusals)
{
    MapsFixture f;
    const GarminDevice device = f.device("GARMIN", "eTrex 30");
    auto model = f.model(MapsTarget::forDevice(device));

    // Nothing was written at this path. The refusal is complete when install returns, so the
    // checks below need no event loop.
    model->install(f.base.filePath("downloads/gone.img"));
    EXPECT_EQ(model->errorMessage(), "The map file can't be read.");
    ASSERT_TRUE(model->errorContext());
    EXPECT_EQ(model->errorContext()->stage, "map install");
    EXPECT_EQ(model->errorContext()->errorCode, "sourceUnreadable");
    EXPECT_EQ(model->errorContext()->device, "eTrex 30");
    EXPECT_FALSE(model->pending());

    const QString huge = f.source("huge.img");
    // The file on disk has 100,000 bytes; the override makes it look like 5 GB, above the 4 GB
    // bound of FAT. Free space is raised to 8 GB in the next line, so that lack of room can't be
    // the reason for the refusal.
    f.fs->sizes.insert(huge, 5'000'000'000);
    f.volumes->free.insert(device.mountPath, 8'000'000'000);
    model->install(huge);
    ASSERT_TRUE(model->errorContext());
    EXPECT_EQ(model->errorContext()->errorCode, "MapInstallBlock.tooLargeForFAT");
    // A refused install leaves the model idle, ready for another attempt, with the reason kept in
    // the error context.
    EXPECT_EQ(model->phase(), DeviceMapsModel::Phase::idle());
}

TEST(DeviceMapsModel, ALoneCardWithoutAChosenDeviceNamesTheCard)
{
    MapsFixture f;
    const GarminDevice device = f.device("GARMIN", "GPSMAP 66s");
    const QString card = f.volume("CARD");
    auto model = f.model(MapsTarget::forCard(card));
    // The card shares no USB key with the device, so the model doesn't connect the two even though
    // both are mounted. Without a model name, map support is unknown as well.
    EXPECT_EQ(model->jobDeviceName(), "SD card");
    EXPECT_EQ(model->mapSupport(), MapSupport::unknown);
    model->install(f.base.filePath("downloads/gone.img"));
    // The error context uses the storage's display name while no device is chosen, which is longer
    // than the job's device name.
    EXPECT_EQ(model->errorContext()->device, "SD card (computer card reader)");
    // Choosing a device by its id supplies both the name and the map support of that model for
    // later installs to the card.
    model->setCardForDeviceID(device.id);
    EXPECT_EQ(model->jobDeviceName(), "GPSMAP 66s");
    EXPECT_EQ(model->mapSupport(), MapSupport::multipleImg);
}

TEST(DeviceMapsModel, InstallsThenAsksAndMovesToAFreeCard)
{
    MapsFixture f;
    const GarminDevice device = f.device("GARMIN", "eTrex Legend");
    const QString card = f.volume("CARD");
    f.usbKeys = {{device.mountPath, "k1"}, {card, "k1"}};
    auto model = f.model(MapsTarget::forDevice(device));
    ASSERT_EQ(model->storages().size(), 2);

    model->install(f.source("alps.img"));
    // install returns with the copy still under way. The guard must block the volume from this
    // moment, not from the first event processed, so both are checked before the loop runs.
    EXPECT_TRUE(model->isWorking());
    EXPECT_TRUE(f.guard.isBlocked(device.mountPath));
    ASSERT_TRUE(settlesWithin([&] { return copyEnded(*model); }));
    EXPECT_EQ(model->phase(), DeviceMapsModel::Phase::done("gmapsupp.img is on the device."));
    // Both volumes of the device are listed for ejecting, though just the device memory was
    // written.
    EXPECT_EQ(model->ejectVolumes(), (QStringList{device.mountPath, card}));
    EXPECT_FALSE(f.guard.isActive());
    ASSERT_EQ(model->rows().size(), 1);
    EXPECT_EQ(model->rows().at(0).status, MapFileStatus::installedByFernquarry());

    // This model reads a single map file, so alps.img was stored as gmapsupp.img and the second
    // map meets it. The card has no map yet, which is why moving there is among the options.
    model->install(f.source("pyrenees.img", 'b'));
    ASSERT_TRUE(model->pending());
    EXPECT_TRUE(model->pending()->options.contains(MapConflictChoice::installOnSDCard));
    model->choose(MapConflictChoice::cancel);
    EXPECT_FALSE(model->pending());
    EXPECT_FALSE(model->isWorking());

    // Cancelling dropped the question, so the install has to be started again before a choice can
    // be made.
    model->install(f.source("pyrenees.img", 'b'));
    model->choose(MapConflictChoice::installOnSDCard);
    // The choice also switches the selected storage. The single row counted below is therefore the
    // map on the card; the one in the device memory is still there but isn't listed.
    EXPECT_EQ(model->selectedStorageID(), card);
    ASSERT_TRUE(settlesWithin([&] { return copyEnded(*model); }));
    EXPECT_TRUE(QFile::exists(card + "/Garmin/gmapsupp.img"));
    EXPECT_EQ(model->rows().size(), 1);
}

TEST(DeviceMapsModel, ReplaceKeepsABackupThatRestoresToItsOwnStorage)
{
    MapsFixture f;
    // The unit id makes the ledger key "unit:42", which is looked up after the restore.
    const GarminDevice device = f.device("GARMIN", "eTrex Legend", QString("42"));
    const QString card = f.volume("CARD");
    putMapsFile(card + "/Garmin/gmapsupp.img", "taken"); // no free card: no move offered
    f.usbKeys = {{device.mountPath, "k1"}, {card, "k1"}};
    auto model = f.model(MapsTarget::forDevice(device));
    model->install(f.source("alps.img", 'a'));
    ASSERT_TRUE(settlesWithin([&] { return copyEnded(*model); }));

    model->install(f.source("pyrenees.img", 'b'));
    ASSERT_TRUE(model->pending());
    ASSERT_TRUE(model->pending()->options.contains(MapConflictChoice::replaceWithBackup));
    model->choose(MapConflictChoice::replaceWithBackup);
    ASSERT_TRUE(settlesWithin([&] { return copyEnded(*model); }));
    ASSERT_TRUE(model->lastBackup());
    // The backup's file name is a time stamp, a space and the original name. The record also keeps
    // the storage it came from, which the restore depends on.
    EXPECT_TRUE(model->lastBackup()->path.endsWith(" gmapsupp.img"));
    EXPECT_EQ(model->lastBackup()->storage.root, device.mountPath);

    // With the card selected, the backup still goes back to the device memory.
    model->setSelectedStorageID(card);
    model->scanMaps();
    model->restoreBackup();
    EXPECT_TRUE(model->isWorking());
    ASSERT_TRUE(settlesWithin([&] { return copyEnded(*model); }));
    EXPECT_EQ(model->phase(), DeviceMapsModel::Phase::done("The backed-up map is back on the device."));
    // A finished restore uses up the offer, so the same backup can't be restored twice by this
    // route.
    EXPECT_FALSE(model->lastBackup());
    QFile restored(device.mountPath + "/Garmin/gmapsupp.img");
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    // The letter 'a' shows that the backup held the first map, the one replaced, and that it took
    // the place of the 'b' map.
    EXPECT_EQ(restored.readAll(), filledBytes('a'));
    // The restore leaves no ledger entry for this name. The map is back, but without an entry it
    // counts as read-only and can't be removed through the model.
    EXPECT_TRUE(f.ledger->entries("unit:42").isEmpty());
    model->setSelectedStorageID(device.mountPath);
    model->scanMaps();
    ASSERT_EQ(model->rows().size(), 1);
    EXPECT_EQ(model->rows().at(0).status, MapFileStatus::readOnly());
}

TEST(DeviceMapsModel, StoppingACopyEndsCancelledWithFreshRows)
{
    MapsFixture f;
    const GarminDevice device = f.device("GARMIN", "Oregon 700");
    auto model = f.model(MapsTarget::forDevice(device));
    model->install(f.source("alps.img"));
    // The stop is asked for before any event is processed, so it reaches the copy at its very
    // start.
    model->cancelTask();
    ASSERT_TRUE(settlesWithin([&] { return copyEnded(*model); }));
    EXPECT_EQ(model->phase(), DeviceMapsModel::Phase::idle());
    ASSERT_TRUE(model->errorContext());
    EXPECT_EQ(model->errorContext()->errorCode, "MapInstallError.cancelled");
    EXPECT_EQ(model->errorMessage(), MapInstallError::cancelled().errorDescription());
    // Neither the map nor the temporary ".part" file may stay behind. Fresh rows matter here,
    // since the model would otherwise show a state from before the stop.
    EXPECT_TRUE(model->rows().isEmpty());
    EXPECT_FALSE(QFile::exists(device.mountPath + "/Garmin/alps.img.part"));
}

TEST(DeviceMapsModel, RemoveAndEject)
{
    MapsFixture f;
    const GarminDevice device = f.device("GARMIN", "Oregon 700");
    putMapsFile(device.mountPath + "/Garmin/theirs.img", "x");
    auto model = f.model(MapsTarget::forDevice(device));
    model->install(f.source("alps.img"));
    ASSERT_TRUE(settlesWithin([&] { return copyEnded(*model); }));
    ASSERT_EQ(model->rows().size(), 2);

    // The rows are sorted by name, so alps.img is at 0 and theirs.img at 1. The second file was
    // put there without a ledger entry, and that is what the refusal rests on.
    model->remove(model->rows().at(1).file); // theirs.img
    EXPECT_EQ(model->errorContext()->stage, "map remove");
    EXPECT_EQ(model->errorContext()->errorCode, "MapRemoveError.notInstalledByFernquarry");

    model->remove(model->rows().at(0).file);
    EXPECT_EQ(model->phase(), DeviceMapsModel::Phase::done("alps.img was removed."));
    EXPECT_EQ(model->ejectVolumes(), QStringList{device.mountPath});
    EXPECT_EQ(model->rows().size(), 1);

    // The install, the refused removal and the removal are in the log the device log prints.
    const QString size = QString::number(filledBytes('a').size());
    QStringList mapLines;
    // The log is shared by the whole process and may hold lines from tests that ran earlier, so
    // just the last three map lines are compared. The part up to "): " is cut off, because it
    // comes before the message itself.
    for (const QString &line : DeviceSendChecks::shared().logLines()) {
        if (line.contains(QStringLiteral("map \"")) || line.contains(QStringLiteral("Map \"")))
            mapLines << line.mid(line.indexOf(QStringLiteral("): ")) + 3);
    }
    EXPECT_EQ(mapLines.mid(mapLines.size() - 3),
              QStringList({"Installed map \"alps.img\" (" + size + " bytes)",
                           "Map \"theirs.img\" not removed: MapRemoveError.notInstalledByFernquarry",
                           "Removed map \"alps.img\" (" + size + " bytes)"}));

    f.ejects.answers.insert(device.mountPath, DiskEjectStatus::busy());
    std::optional<bool> result;
    // The optional tells a callback that hasn't run yet from one that reported false.
    model->eject([&](bool ok) { result = ok; });
    ASSERT_TRUE(settlesWithin([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    // A failed eject keeps the volume in the list, so the user can try again once it is no longer
    // busy.
    EXPECT_EQ(model->ejectVolumes(), QStringList{device.mountPath});
    EXPECT_EQ(model->errorContext()->stage, "eject");
    EXPECT_EQ(model->errorContext()->errorCode, "VolumeEjector.busy");

    f.ejects.answers.clear();
    // Without this reset the wait below would end at once on the false left from the first
    // attempt.
    result.reset();
    model->eject([&](bool ok) { result = ok; });
    ASSERT_TRUE(settlesWithin([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_TRUE(model->ejectVolumes().isEmpty());
}

TEST(DeviceMapsModel, ACopyThatEndsAfterTheModelIsGoneStillEndsItsGuardEntry)
{
    MapsFixture f;
    const GarminDevice device = f.device("GARMIN", "Oregon 700");
    auto model = f.model(MapsTarget::forDevice(device));
    model->install(f.source("alps.img"));
    QPointer<MapTransferTask> task = model->task();
    ASSERT_TRUE(task);
    ASSERT_TRUE(f.guard.isActive());
    // Destroys the model while the copy is running. From here on the guard is the one thing left
    // to wait for, and the fixture that owns it must stay alive until the copy has ended.
    model.reset();
    ASSERT_TRUE(settlesWithin([&] { return !f.guard.isActive(); }));
    EXPECT_FALSE(f.guard.isBlocked(device.mountPath));
    // The copy is carried through to the final file name; losing the model doesn't count as a
    // stop.
    EXPECT_TRUE(QFile::exists(device.mountPath + "/Garmin/alps.img"));
}

TEST(DeviceMapsModel, NewestBackupStaysInsideTheBackupsFolder)
{
    MapsFixture f;
    const GarminDevice device = f.device("GARMIN", "Oregon 700");
    auto model = f.model(MapsTarget::forDevice(device));
    const QString backups = model->backupsFolder();
    putMapsFile(backups + "/Oregon 700/20240101-101010 gmapsupp.img", "old");
    putMapsFile(backups + "/Oregon 700/20250101-101010 gmapsupp.img", "new");
    // This backup has the latest stamp but another map name, so it must not be picked. Of the two
    // that match, the one from 2025 wins over the one from 2024.
    putMapsFile(backups + "/Oregon 700/20260101-101010 other.img", "x");
    EXPECT_EQ(model->newestBackup("Oregon 700", "gmapsupp.img"), backups + "/Oregon 700/20250101-101010 gmapsupp.img");
    // A device named ".." must not reach the folder above the backups.
    putMapsFile(f.base.filePath("library/20990101-000000 gmapsupp.img"), "outside");
    // If ".." were followed, the file stamped 2099 would be the newest match. Both no result and a
    // path inside the backups folder are accepted.
    const auto escaped = model->newestBackup("..", "gmapsupp.img");
    EXPECT_TRUE(!escaped || escaped->startsWith(backups + "/"));
    EXPECT_EQ(DeviceMapsModel::fileErrorCode(SystemError::fromErrno(ENOSPC)), "FileError.ENOSPC");
}
