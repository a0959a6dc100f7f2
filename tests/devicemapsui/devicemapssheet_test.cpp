// The Maps sheet through the real main window: a Garmin made of temporary folders comes in through
// the drive watcher's notices, "Maps…" on its row opens the sheet, and a drop, the conflict
// question, the copy with its stop question, removal, a problem report and eject are driven on it.

#include "app/mainwindow.h"
#include "state/appstate.h"
#include "devicemaps/maptransferguard.h"
#include "devicemaps/ui/devicemapssheet.h"
#include "devicemaps/ui/mapssheetopener.h"
#include "devices/volumewatcher.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "platform/diskejectclient.h"
#include "platform/volumenotices.h"
#include "sidebar/devicessection.h"
#include "sidebar/sidebarview.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

using namespace fq;

namespace {

// Stands in for the platform's mount notices. start() does nothing, so the only notices are the
// ones a test sends through mount().
class MapsVolumeSource : public VolumeNoticeSource
{
public:
    QStringList mounted;
    QStringList mountedVolumes() const override { return mounted; }
    void start() override {}
    void mount(const QString &root)
    {
        // The root is listed before the signal goes out, so a slot that calls mountedVolumes()
        // while handling it already finds the new volume.
        mounted << root;
        Q_EMIT volumeMounted(root);
    }
};

// Notes each root it is asked to eject and reports success, so a test can tell an eject that
// reached the client from one refused earlier.
class MapsEjectClient : public DiskEjectClient
{
public:
    QStringList asked;
    // The root is taken by value so that the coroutine frame holds its own copy for as long as it
    // runs.
    QCoro::Task<DiskEjectStatus> ejectVolume(QString root) override
    {
        asked << root;
        co_return DiskEjectStatus::ejected();
    }
};

// Copies wait at a gate once a third is done, so the sheet can be seen and used mid-copy.
class GatedFileSystem : public LocalFileSystem
{
public:
    // Atomic because the test opens and closes the gate while a copy polls it from another thread.
    // It starts open, so copies pass straight through until a test closes it.
    std::atomic<bool> open{true};
    CopyResult copyWithProgress(const QString &source, const QString &destination, quint64 expectedBytes,
                                const std::function<bool()> &shouldCancel,
                                const std::function<void(double)> &progress) override
    {
        // Reported before the gate, so a test can wait for a fraction above 0.3 and then know that
        // the copy has begun.
        progress(0.33);
        // Either an open gate or a cancel ends the wait. Without the cancel check, a stopped copy
        // would sit here until somebody opened the gate.
        while (!open && !shouldCancel())
            QThread::msleep(5);
        // The loop may have ended for either reason, so cancelling is asked again. A copy stopped
        // at the gate returns here before the real copy starts.
        if (shouldCancel())
            return {CopyResult::Outcome::cancelled, {}, {}};
        return LocalFileSystem::copyWithProgress(source, destination, expectedBytes, shouldCancel, progress);
    }
};

// Writes a whole file, replacing what was there. QFile doesn't create missing folders, so the
// parent path is made first.
void putSheetFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Finds the first button with exactly this text that isn't hidden inside root. Null means either
// no such button or a hidden one, which is why EXPECT_FALSE on the result checks that the user
// isn't offered it.
QPushButton *buttonIn(QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (button->text() == text && button->isVisibleTo(root))
            return button;
    }
    return nullptr;
}

// Looks among the buttons the box itself lists, by exact text, and gives null if none matches.
// Unlike buttonIn it doesn't ask whether the button is visible.
QAbstractButton *boxButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Collects the full text of each label that isn't hidden inside root. Calling contains() on the
// list therefore compares whole labels, so an expected text has to match to the last character.
QStringList visibleTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// Saves a picture for looking at by eye; no check depends on it. The short wait lets pending
// layout and painting happen before the widget is grabbed.
void shoot(QWidget *widget, const QString &name)
{
    QTest::qWait(30);
    widget->grab().save(QStringLiteral("/tmp/") + name);
}

// Installs the volume source for one test and, at its end, clears the shared source, the shared
// eject client and the sheet hook, so none of them reaches the next test. Declare it after the
// source: it is then destroyed first, while the source still exists.
struct SourceInstall
{
    explicit SourceInstall(VolumeNoticeSource *source) { VolumeNoticeSource::setShared(source); }
    ~SourceInstall()
    {
        VolumeNoticeSource::setShared(nullptr);
        DiskEjectClient::setShared(nullptr);
        setMapsSheetEnvironmentHook({});
    }
};

} // namespace

TEST(DeviceMapsSheet, InTheMainWindow)
{
    QTemporaryDir dir;
    MapsVolumeSource source;
    SourceInstall install(&source);
    MapsEjectClient ejector;
    DiskEjectClient::setShared(&ejector);
    auto fs = std::make_shared<GatedFileSystem>();
    // A failed check must not leave a copy waiting at the gate for ever.
    const std::unique_ptr<void, std::function<void(void *)>> openGate(fs.get(), [fs](void *) { fs->open = true; });
    // Only the file system is swapped; the rest of the environment stays as it was handed to the
    // hook. The lambda holds a shared pointer, so the gate lives as long as the hook does.
    setMapsSheetEnvironmentHook([fs](MapsSheetEnvironment &environment) { environment.fs = fs; });

    const QString garmin = dir.filePath("GARMIN");
    // The description becomes the device name in the sheet's title and in the problem report
    // checked further down.
    putSheetFile(garmin + "/Garmin/GarminDevice.xml",
                 "<Device><Model><Description>eTrex Legend</Description></Model><Id>3812345678</Id></Device>");
    putSheetFile(garmin + "/Garmin/GMAPBMAP.img", QByteArray(2000, 'g'));
    // 3000 bytes, so this is the file behind the "3 KB" line below; the base map beside it has
    // 2000.
    putSheetFile(garmin + "/Garmin/other.img", QByteArray(3000, 'o'));
    const QString downloads = dir.filePath("downloads");
    // The upper-case extension checks that .IMG counts as a map too. Its 200,000 bytes show up
    // later as "200 KB", counted in thousands rather than in 1024s.
    putSheetFile(downloads + "/alps.IMG", QByteArray(200'000, 'a'));
    putSheetFile(downloads + "/pyrenees.img", QByteArray(150'000, 'p'));
    putSheetFile(downloads + "/readme.txt", "x");

    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    MainWindow window(FernquarryCommands::Hooks{}, container->mainContext());
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *section = window.findChild<SidebarView *>()->findChild<DevicesSection *>();
    ASSERT_TRUE(section);
    auto *watcher = qobject_cast<VolumeWatcher *>(window.appState()->deviceWatcher());
    // The spy is connected before the mount. wait() succeeds only for a signal that arrives while
    // it is waiting, so the scan has to finish from the event loop, after mount() has returned.
    QSignalSpy idle(watcher, &VolumeWatcher::becameIdle);
    source.mount(garmin);
    ASSERT_TRUE(idle.wait(5000));

    // "Maps…" on the device row opens the sheet over the window.
    section->activate(section->model().findRow(DevicesSectionModel::RowKind::maps));
    // A QPointer turns null when the sheet is deleted, which is how the end of this test sees that
    // ejecting has closed it.
    QPointer<DeviceMapsSheet> sheet = window.findChild<DeviceMapsSheet *>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 560);
    DeviceMapsModel *model = sheet->model();
    EXPECT_EQ(sheet->findChild<QLabel *>("mapsTitle")->text(), "Maps on eTrex Legend");
    QStringList texts = visibleTexts(sheet);
    EXPECT_TRUE(texts.contains("This device reads one extra map, named gmapsupp.img."));
    EXPECT_TRUE(texts.contains("GMAPBMAP.img"));
    EXPECT_TRUE(texts.contains("3 KB · not installed by Fernquarry, so it's left as it is"));
    // Neither file on the device was installed by the program, so there is nothing it offers to
    // remove. The button appears once a map has been installed below.
    EXPECT_FALSE(buttonIn(sheet, "Remove…"));
    // Names from the device are shown as written, never as markup.
    for (QLabel *label : sheet->findChildren<QLabel *>()) {
        // These two labels carry text read from the device: a file name and the model description.
        // With Qt's automatic format, a name containing tags would be drawn as rich text.
        if (label->text() == "GMAPBMAP.img" || label->text() == "Maps on eTrex Legend") {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    // Escape leaves it open.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());

    // Drops: nothing with an .img is refused; of three, the second ("X.IMG" style) installs.
    EXPECT_FALSE(sheet->dropURLs({QUrl::fromLocalFile(downloads + "/readme.txt")}));
    // Closed before the drop, so the copy is certain to stop at the gate and everything up to
    // "Stop Copying" happens with it unfinished.
    fs->open = false;
    EXPECT_TRUE(sheet->dropURLs({QUrl::fromLocalFile(downloads + "/readme.txt"),
                                 QUrl::fromLocalFile(downloads + "/alps.IMG"),
                                 QUrl::fromLocalFile(downloads + "/pyrenees.img")}));
    // The gate reports 0.33, so passing 0.3 means the copy has started and is now held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase().progress.fraction > 0.3; }, 5000));
    EXPECT_TRUE(model->isWorking());
    EXPECT_TRUE(MapTransferGuard::shared().isBlocked(garmin));
    EXPECT_TRUE(visibleTexts(sheet).contains("Copying…"));
    EXPECT_FALSE(buttonIn(sheet, "Choose Map…")->isEnabled());
    // A map that would be accepted at any other time is turned away while one is being copied.
    EXPECT_FALSE(sheet->dropURLs({QUrl::fromLocalFile(downloads + "/pyrenees.img")}));
    shoot(sheet, "devmaps-copying.png");

    // The sidebar's eject of the volume is refused while the map is copied to it.
    QSignalSpy ejected(section, &DevicesSection::ejectFinished);
    section->eject(watcher->connectedDevices().at(0).id, garmin);
    // wait() doesn't see signals sent before it was called, so the count is looked at first;
    // otherwise a refusal given at once would run into the timeout.
    ASSERT_TRUE(ejected.count() > 0 || ejected.wait(5000)); // a refusal may come at once
    auto *refusal = qobject_cast<QMessageBox *>(section->alert());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->informativeText(), MapTransferGuard::dissenterText());
    // The refusal came before the eject client was asked at all.
    EXPECT_TRUE(ejector.asked.isEmpty());
    section->alert()->close();

    // "Done" mid-copy asks; "Keep Copying" goes on, "Stop Copying" stops it.
    sheet->donePressed();
    ASSERT_TRUE(sheet->stopConfirmation());
    EXPECT_EQ(sheet->stopConfirmation()->text(), "Stop copying the map?");
    EXPECT_EQ(sheet->stopConfirmation()->informativeText(),
              "The unfinished map is removed. Maps already on the device are not affected.");
    boxButton(sheet->stopConfirmation(), "Keep Copying")->click();
    // Gives the event loop a moment, so that a copy wrongly stopped by "Keep Copying" would show
    // in the checks that follow.
    QTest::qWait(20);
    EXPECT_TRUE(model->isWorking());
    EXPECT_TRUE(sheet->isVisible());
    // "Cancel" leads to the same question as "Done" does.
    buttonIn(sheet, "Cancel")->click();
    ASSERT_TRUE(sheet->stopConfirmation());
    boxButton(sheet->stopConfirmation(), "Stop Copying")->click();
    // The gate is still closed here, so it is the cancel alone that lets the waiting copy return.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isWorking(); }, 5000));
    // The model's working state and the guard are separate, so each is waited for before looking
    // at what is left on the device.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !MapTransferGuard::shared().isActive(); }, 5000));
    EXPECT_TRUE(sheet->isVisible());
    // A stopped copy is kept as an error with its own code, and that context is what the problem
    // report below is made from.
    EXPECT_EQ(model->errorContext()->errorCode, "MapInstallError.cancelled");
    EXPECT_FALSE(QFile::exists(garmin + "/Garmin/gmapsupp.img.part"));

    // The failure can be reported; the report sheet opens over the maps sheet and closes again.
    ASSERT_TRUE(buttonIn(sheet, "Report This Problem…"));
    buttonIn(sheet, "Report This Problem…")->click();
    ASSERT_TRUE(sheet->reportDialog());
    EXPECT_EQ(sheet->reportDialog()->sheet()->model()->context()->stage, "map install");
    EXPECT_EQ(sheet->reportDialog()->sheet()->model()->context()->device, "eTrex Legend");
    sheet->reportDialog()->reject();
    // The dialog goes away through the event loop, so the sheet's pointer to it is waited on
    // rather than checked straight after reject().
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->reportDialog(); }, 2000));

    // Installed for real this time.
    fs->open = true;
    ASSERT_TRUE(sheet->dropURLs({QUrl::fromLocalFile(downloads + "/alps.IMG")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase().kind == DeviceMapsModel::Phase::Kind::done; }, 5000));
    texts = visibleTexts(sheet);
    EXPECT_TRUE(texts.contains("gmapsupp.img is on the device.")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Eject before unplugging."));
    EXPECT_TRUE(texts.contains("200 KB · installed by Fernquarry")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(buttonIn(sheet, "Remove…"));
    shoot(sheet, "devmaps-done-three-statuses.png");

    // A second map asks what to do with the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !MapTransferGuard::shared().isActive(); }, 5000));
    // The drop is accepted although nothing is copied yet: the sheet first shows the conflict
    // question, and the copy follows the button pressed below.
    ASSERT_TRUE(sheet->dropURLs({QUrl::fromLocalFile(downloads + "/pyrenees.img")}));
    texts = visibleTexts(sheet);
    EXPECT_TRUE(texts.contains("gmapsupp.img is already on the device."));
    ASSERT_TRUE(buttonIn(sheet, "Replace (Keep Backup on Computer)"));
    EXPECT_TRUE(buttonIn(sheet, "Cancel"));
    shoot(sheet, "devmaps-conflict.png");
    buttonIn(sheet, "Replace (Keep Backup on Computer)")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->phase().kind == DeviceMapsModel::Phase::Kind::done; }, 5000));
    // The first map was kept on the computer, so it can now be put back.
    EXPECT_TRUE(buttonIn(sheet, "Restore Backup to Device"));

    // Removing the program's own map asks first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !MapTransferGuard::shared().isActive(); }, 5000));
    buttonIn(sheet, "Remove…")->click();
    ASSERT_TRUE(sheet->removeConfirmation());
    EXPECT_EQ(sheet->removeConfirmation()->text(), "Remove gmapsupp.img?");
    EXPECT_EQ(sheet->removeConfirmation()->informativeText(),
              "The map file is deleted from the device straight away. It doesn't go to the Trash.");
    boxButton(sheet->removeConfirmation(), "Remove from Device")->click();
    QTest::qWait(20);
    // Compares the whole phase, message included, so any other outcome of the removal fails here.
    EXPECT_EQ(model->phase(), DeviceMapsModel::Phase::done("gmapsupp.img was removed."));
    EXPECT_FALSE(QFile::exists(garmin + "/Garmin/gmapsupp.img"));

    // Eject closes the sheet.
    buttonIn(sheet, "Eject")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 5000));
    // Exactly one entry: the eject refused during the copy never reached the client, and this one
    // did so once.
    EXPECT_EQ(ejector.asked, QStringList{garmin});
}

// Builds the sheet directly, without a main window. Only the card is mounted; the eTrex is known
// to the sheet, but its own volume isn't there, so the sheet can't tell by itself which device the
// card belongs to.
TEST(DeviceMapsSheet, ALoneCardAsksWhichDeviceItIsFor)
{
    QTemporaryDir dir;
    MapsVolumeSource source;
    SourceInstall install(&source);
    const QString card = dir.filePath("CARD");
    QDir().mkpath(card + "/Garmin");
    // Set directly instead of through mount(), so the card is simply present from the start and no
    // notice is sent.
    source.mounted = {card};
    GarminDevice etrex;
    etrex.id = QUuid::createUuid();
    etrex.mountPath = dir.filePath("GARMIN");
    etrex.modelName = "eTrex 10";
    MapsSheetEnvironment environment;
    environment.devices = {etrex};
    environment.libraryFolder = dir.filePath("library");
    QPointer<DeviceMapsSheet> sheet = makeMapsSheet(mapsTargetForVolume(card, {etrex}), environment);
    EXPECT_EQ(sheet->findChild<QLabel *>("mapsTitle")->text(), "Maps on SD card (computer card reader)");
    EXPECT_TRUE(visibleTexts(sheet).contains("No maps in the Garmin folder."));
    // isVisibleTo() asks whether the widget is hidden inside the sheet, so the answer doesn't
    // depend on the sheet itself being on screen.
    EXPECT_TRUE(sheet->findChild<QWidget *>("dropZone")->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->findChild<QLabel *>("questionmark.circle"));
    // Choosing a device that loads no extra maps takes the drop zone away.
    sheet->model()->setCardForDeviceID(etrex.id);
    EXPECT_TRUE(visibleTexts(sheet).contains("This device can't load extra maps."));
    EXPECT_FALSE(sheet->findChild<QWidget *>("dropZone")->isVisibleTo(sheet));
    // With no copy running, "Done" closes the sheet without a question, and the pointer turns null
    // once it is deleted.
    buttonIn(sheet, "Done")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 2000));
}
