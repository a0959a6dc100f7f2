// MTP devices in the sidebar: the row's text rules, its flows over the scripted device, the send
// results panel, and the device log sheet.

#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "devices/devicesendchecks.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/libraryitempayload.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "library/modelcontext.h"
#include "library/waypoint.h"
#include "mtp/testsupport/watchertesting.h"
#include "platform/mtperror.h"
#include "preferences/preferences.h"
#include "sidebar/devicelogmodifier.h"
#include "sidebar/devicesendresultspanel.h"
#include "sidebar/devicessection.h"
#include "sidebar/mtpdevicerows.h"
#include "sidebar/mtprowrules.h"
#include "sidebar/sidebaralerthost.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"
#include "sidebar/testsupport/deviceswindow.h"
#include "library/undotesting_test.h"

#include <QAbstractButton>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>

using namespace fq;

namespace {

const QByteArray mtpGPX =
    "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" "
    "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Morning</name><trkseg>"
    "<trkpt lat=\"46.5\" lon=\"8.1\"/><trkpt lat=\"46.6\" lon=\"8.2\"/></trkseg></trk></gpx>";

MTPFileEntry mtpEntry(const QString &folder, const QString &name)
{
    return MTPFileEntry{0x00010001, 1, name, 10, folder, {}};
}

bool pressIn(QDialog *dialog, const QString &text)
{
    if (!dialog)
        return false;
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->text().remove(u'&') == text) {
            button->click();
            QTest::qWait(10);
            return true;
        }
    }
    return false;
}

struct BackupFlagScope
{
    QString key = MTPRowRules::backupNoteKey(fakeCandidate());
    BackupFlagScope() { Preferences::remove(key); }
    ~BackupFlagScope() { Preferences::remove(key); }
};

// The first MTP row of that payload kind, depth first.
QModelIndex sidebarRowOfKind(DevicesSection &section, const QString &kind)
{
    DevicesSectionModel &model = section.model();
    std::function<QModelIndex(const QModelIndex &)> search = [&](const QModelIndex &parent) -> QModelIndex {
        for (int i = 0; i < model.rowCount(parent); ++i) {
            const QModelIndex row = model.index(i, 0, parent);
            if (row.data(DevicesSectionModel::ExtraPayloadRole).toMap().value("kind").toString() == kind)
                return row;
            if (const QModelIndex found = search(row); found.isValid())
                return found;
        }
        return {};
    };
    return search({});
}

// A sidebar of its own over the scripted MTP device.
struct MTPSidebar
{
    MTPSidebar() : container(makeInMemoryLibraryContainer())
    {
        SidebarEnvironment environment;
        environment.state = &state;
        environment.context = &container->mainContext();
        environment.undoState = &undoState;
        view = std::make_unique<SidebarView>(environment);
        section = new DevicesSection(*view, nullptr, state, container->mainContext(),
                                     QStringLiteral("help@example.org"));
        view->resize(340, 720);
    }
    void attach()
    {
        rig.scan();
        section->setMTPWatcher(&rig.watcher);
        QCoreApplication::processEvents();
    }
    QModelIndex mtpRow(const QString &kind) const { return sidebarRowOfKind(*section, kind); }

    WatcherRig rig;
    std::unique_ptr<ModelContainer> container;
    AppState state;
    fq::testing::FakeWindowState undoState;
    std::unique_ptr<SidebarView> view;
    DevicesSection *section = nullptr;
};

} // namespace

TEST(MTPRowRules, TitlesSymbolsAndDeletes)
{
    struct Case
    {
        const char *folder;
        const char *name;
        std::optional<QString> readName;
        const char *title;
        const char *symbol;
        bool deletable;
    };
    const Case cases[] = {
        {"garmin/gpx/current", "CURRENT.GPX", std::nullopt, "On device", "doc", false},
        {"Garmin/GPX", "Current.gpx", QString("ignored"), "Current track", "doc", false},
        {"Garmin/Activity", "Current.fit", std::nullopt, "Current track", "figure.walk", true},
        {"Garmin/Activity", "track.FIT", std::nullopt, "track", "figure.walk", true},
        {"Garmin/GPX", "Track_001.gpx", QString("Sat 3 May 08:14"), "Sat 3 May 08:14", "doc", true},
    };
    for (const Case &c : cases) {
        const MTPFileEntry entry = mtpEntry(c.folder, c.name);
        EXPECT_EQ(MTPRowRules::fileTitle(entry, c.readName), c.title) << c.name;
        EXPECT_EQ(MTPRowRules::fileSymbol(entry), c.symbol) << c.name;
        EXPECT_EQ(MTPRowRules::offersDelete(entry, true), c.deletable) << c.name;
        EXPECT_FALSE(MTPRowRules::offersDelete(entry, false)) << c.name;
    }

    // Free space: none without storages, capped at the 64-bit limit.
    MTPDevice device;
    device.gpxFolder = QStringLiteral("Garmin/NewFiles");
    EXPECT_FALSE(MTPRowRules::freeSpaceText(device));
    MTPStorageInfo huge;
    huge.freeSpace = std::numeric_limits<quint64>::max() - 5;
    device.storages = {huge, huge};
    MTPStorageInfo limit;
    limit.freeSpace = quint64(std::numeric_limits<qint64>::max());
    MTPDevice capped = device;
    capped.storages = {limit};
    EXPECT_EQ(MTPRowRules::freeSpaceText(device), MTPRowRules::freeSpaceText(capped));

    // The notice, the delete question and the problem row.
    EXPECT_EQ(
        MTPRowRules::sendNoticeText({"a.gpx", "b.gpx"}, {}, false, TrackSimplificationReport{12000, 10000}),
        "Sent: a.gpx, b.gpx. Tracks simplified from 12000 to 10000 points.");
    EXPECT_EQ(MTPRowRules::sendNoticeText({"a.gpx", "b.gpx"}, {}, false, TrackSimplificationReport{5, 5}),
              "Sent: a.gpx, b.gpx.");
    EXPECT_EQ(MTPRowRules::sendNoticeText({}, {}, false, std::nullopt), "");
    EXPECT_EQ(MTPRowRules::sendNoticeText({}, {"c.gpx"}, true, std::nullopt),
              "Skipped: c.gpx. Sending was cancelled.");
    EXPECT_EQ(MTPRowRules::deleteTitle({mtpEntry("G", "a.gpx")}), "Delete a.gpx?");
    EXPECT_EQ(MTPRowRules::deleteTitle({mtpEntry("G", "a"), mtpEntry("G", "b"), mtpEntry("G", "c")}),
              "Delete 3 files?");
    MTPProbeResult problem;
    problem.candidate = USBGarminCandidate{9, 0x091E, 0x9999, "  ", {}, std::nullopt};
    EXPECT_EQ(MTPRowRules::problemText(problem), "Fernquarry could not open this device.");
    EXPECT_EQ(MTPRowRules::problemName(problem), "Garmin device 0x9999");
    EXPECT_EQ(MTPRowRules::tryAgainTitle(true), "Checking…");
    EXPECT_EQ(MTPRowRules::backupNoteKey(fakeCandidate()), "mtpBackupNoteShown.091E.4F42");
}

TEST(MTPRowRules, HeadingAndMenusFollowTheSendSetting)
{
    MTPSidebar sidebar;
    sidebar.rig.device->addFile("Garmin/GPX/Track_001.gpx", mtpGPX);
    sidebar.attach();
    struct Case
    {
        const char *what;
        std::optional<QVariant> stored;
        bool sendingOn;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"false", QVariant(false), false},
        {"not a boolean", QVariant(QStringLiteral("yes")), true},
    };
    for (const Case &c : cases) {
        if (c.stored)
            Preferences::store().setValue(QStringLiteral("MTPExperimentalSend"), *c.stored);
        else
            Preferences::remove(QStringLiteral("MTPExperimentalSend"));
        sidebar.section->model().rebuild();
        const QStringList texts = sidebar.section->model().texts();
        EXPECT_EQ(texts.contains("    Sending to this device is in beta"), c.sendingOn) << c.what;
        EXPECT_EQ(texts.filter("Sending to this device is coming in an update.").size(), c.sendingOn ? 0 : 1)
            << c.what;
        const QVariantMap device =
            sidebar.mtpRow("device").data(DevicesSectionModel::ExtraPayloadRole).toMap();
        std::unique_ptr<QMenu> menu(sidebar.section->mtpRows().contextMenuFor(device, sidebar.view.get()));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->actions().at(0)->text(), "Send Selected Items Here (Beta)");
        EXPECT_EQ(menu->actions().at(0)->isEnabled(), c.sendingOn) << c.what;
        EXPECT_EQ(menu->actions().at(1)->text(), "Refresh");
        const QVariantMap file = sidebar.mtpRow("file").data(DevicesSectionModel::ExtraPayloadRole).toMap();
        std::unique_ptr<QMenu> fileMenu(sidebar.section->mtpRows().contextMenuFor(file, sidebar.view.get()));
        ASSERT_TRUE(fileMenu);
        EXPECT_EQ(fileMenu->actions().last()->text() == u"Delete from Device… (Beta)", c.sendingOn) << c.what;
    }
    Preferences::remove(QStringLiteral("MTPExperimentalSend"));
}

TEST(MTPDeviceRows, SendsDeletesAndPreviews)
{
    BackupFlagScope flag;
    DeviceSendChecks::shared().clear();
    MTPSidebar sidebar;
    const quint32 morning = sidebar.rig.device->addFile("Garmin/GPX/a.gpx", mtpGPX);
    Q_UNUSED(morning);
    sidebar.attach();
    sidebar.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.view.get()));
    DevicesSection &section = *sidebar.section;
    SidebarAlertHost &alerts = sidebar.view->alerts();
    ModelContext &context = sidebar.container->mainContext();
    const MTPDevice device = sidebar.rig.firstDevice();
    ASSERT_EQ(sidebar.section->model().texts().at(0), "eTrex 32x");

    // An empty list: "Nothing to send", and no backup note.
    auto *empty = context.create<GPXList>(QStringLiteral("Empty"), QDateTime::currentDateTimeUtc());
    section.mtpRows().sendItems(device, {LibraryItem(empty)});
    ASSERT_TRUE(alerts.current());
    EXPECT_EQ(alerts.current()->windowTitle(), "Nothing to send");
    alerts.current()->reject();
    QTest::qWait(10);
    EXPECT_FALSE(Preferences::boolean(flag.key, false));

    // The first send shows the backup note; Continue stores the flag and sends.
    auto *hut = context.create<Waypoint>(QStringLiteral("Hut"), 46.5, 8.0);
    QSignalSpy sent(&section.mtpRows(), &MTPDeviceRows::sendFinished);
    section.mtpRows().sendItems(device, {LibraryItem(hut)});
    ASSERT_TRUE(alerts.current());
    EXPECT_EQ(alerts.current()->windowTitle(), "MTP support is new");
    ASSERT_TRUE(pressIn(alerts.current(), "Continue"));
    EXPECT_TRUE(Preferences::boolean(flag.key, false));
    ASSERT_TRUE(!sent.isEmpty() || sent.wait(10000)) << "sent signals: " << sent.size();
    EXPECT_TRUE(sent.last().at(0).toString().startsWith("Sent: Hut.gpx"))
        << sent.last().at(0).toString().toStdString();
    ASSERT_TRUE(alerts.current());
    EXPECT_EQ(alerts.current()->windowTitle(), "Sent to eTrex 32x");
    EXPECT_EQ(sidebar.rig.watcher.lastSendTrace().filter("\"Sent to eTrex 32x\" alert shown").size(), 1);
    alerts.current()->reject();
    QTest::qWait(10);
    // The panel says how it went.
    QCoreApplication::processEvents();
    QTest::qWait(20);
    ASSERT_TRUE(section.resultsPanel());
    EXPECT_TRUE(section.resultsPanel()->isVisible());
    EXPECT_EQ(section.resultsPanel()->titleText(), "Sent and checked");

    // Another device of the same model skips the note.
    MTPDevice twin = device;
    twin.candidate.registryID = 99;
    QSignalSpy sentAgain(&section.mtpRows(), &MTPDeviceRows::sendFinished);
    section.mtpRows().sendItems(twin, {LibraryItem(hut)});
    EXPECT_FALSE(alerts.current() && alerts.current()->windowTitle() == u"MTP support is new");
    ASSERT_TRUE(!sentAgain.isEmpty() || sentAgain.wait(10000));
    while (alerts.current()) {
        alerts.current()->reject();
        QTest::qWait(10);
    }
    QTest::qWait(10);

    // A preview that fails keeps the old highlight; one that works moves it.
    sidebar.rig.scan();
    QTest::qWait(20);
    const MTPDevice fresh = sidebar.rig.firstDevice();
    ASSERT_FALSE(fresh.files.isEmpty());
    MTPFileEntry gone = fresh.files.first();
    gone.handle = 4242;
    section.mtpRows().preview(fresh, fresh.files.first());
    ASSERT_TRUE(pumpUntil([&] { return section.mtpRows().selectedID(fresh.registryID()).has_value(); }, 10000));
    const std::optional<QString> selected = section.mtpRows().selectedID(fresh.registryID());
    EXPECT_TRUE(sidebar.state.devicePreviewDocument().has_value());
    section.mtpRows().preview(fresh, gone);
    ASSERT_TRUE(
        pumpUntil([&] { return alerts.current() && alerts.current()->windowTitle() == u"Device error"; }, 10000));
    EXPECT_EQ(section.mtpRows().selectedID(fresh.registryID()), selected);
    alerts.current()->reject();
    QTest::qWait(10);
}

TEST(DeviceSendResultsPanel, TitlesLinesAndClose)
{
    DeviceSendChecks checks;
    DeviceSendResultsPanel panel(nullptr, &checks);
    EXPECT_FALSE(panel.isVisibleTo(nullptr) && panel.isVisible());
    checks.addLogLine(QStringLiteral("nothing shown for this"), QStringLiteral("MTP"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.lines().isEmpty());

    checks.record({QStringLiteral("a.gpx"), DeviceSendCheck::Status::onDevice(), std::nullopt}, "eTrex");
    checks.record(
        {QStringLiteral("b.gpx"), DeviceSendCheck::Status::pointsLeftOut("1 point left out"), std::nullopt},
        "eTrex");
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.titleText(), "Sent and checked");
    EXPECT_TRUE(panel.warningLines().isEmpty());

    checks.record({QStringLiteral("c.gpx"), DeviceSendCheck::Status::notConfirmed("not found on the device"),
                   std::nullopt},
                  "eTrex");
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.titleText(), "Some files weren't confirmed");
    ASSERT_EQ(panel.warningLines().size(), 1);
    EXPECT_TRUE(panel.warningLines().first().startsWith("⚠ c.gpx"));
    panel.resize(320, 200);
    panel.show();
    QTest::qWait(20);
    panel.grab().save(QStringLiteral("/tmp/devices-results-panel.png"));

    auto *close = panel.findChild<QAbstractButton *>(QStringLiteral("closeSendResults"));
    ASSERT_TRUE(close);
    close->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(checks.results().isEmpty());
    EXPECT_FALSE(panel.isVisible());
}

TEST(DeviceLog, GathersOnceShowsSavesAndHidesSerials)
{
    EXPECT_EQ(hideSerials("unit 3391234567 and key 42/ABCD1234", {"3391234567", "ABCD1234", "?", ""}),
              "unit (hidden) and key 42/(hidden)");

    QTemporaryDir dir;
    MTPSidebar sidebar;
    sidebar.attach();
    sidebar.state.setMTPWatcher(&sidebar.rig.watcher);
    sidebar.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.view.get()));
    // The device's serial, a USB key's serial and a GarminDevice.xml Id, planted where the log reads.
    DeviceSendChecks::shared().addLogLine(QStringLiteral("device 3391234567 answered"),
                                          QStringLiteral("MTP"));
    DeviceLogModifier::Environment environment;
    environment.appVersion = QStringLiteral("1.0");
    environment.appBuild = QStringLiteral("1");
    environment.supportAddress = QStringLiteral("help@example.org");
    environment.launchLines = [] { return QStringList{QStringLiteral("launch")}; };
    // The walk waits until both requests below are made, as a walk over slow disks would.
    auto walkMayEnd = std::make_shared<QSemaphore>();
    environment.volumes = [walkMayEnd](const QList<GarminDevice> &) {
        walkMayEnd->acquire();
        DriveReportVolume volume;
        volume.name = QStringLiteral("GARMIN");
        volume.isGarmin = true;
        USBTrace trace;
        trace.usbKey = QStringLiteral("1234/SERIALKEY99");
        volume.trace = trace;
        volume.listing = {QStringLiteral("key 1234/SERIALKEY99 again")};
        return MountedDriveVolumes{{volume}, {}};
    };
    QString chosen = dir.filePath(QStringLiteral("log.txt"));
    QString message;
    environment.chooseFile = [&chosen, &message](const QString &, const QString &text,
                                                 std::function<void(const QString &)> done) {
        message = text;
        done(chosen);
    };
    QStringList revealed;
    environment.reveal = [&revealed](const QString &path) { revealed << path; };
    DeviceLogModifier log(*sidebar.view, sidebar.state, environment);

    // Two quick requests while the walk runs: one gathering.
    QSignalSpy shown(&log, &DeviceLogModifier::sheetShown);
    CommandBus::shared().post(QStringLiteral("FernquarrySendDeviceLog"));
    CommandBus::shared().post(QStringLiteral("FernquarrySendDeviceLog"));
    walkMayEnd->release(1000); // this walk and every later one
    ASSERT_TRUE(!shown.isEmpty() || shown.wait(10000));
    EXPECT_EQ(log.gatherings(), 1);
    ASSERT_TRUE(log.sheet());
    EXPECT_EQ(log.sheet()->size(), QSize(640, 520));
    const QString text = log.sheet()->findChild<QPlainTextEdit *>()->toPlainText();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains("3391234567"));
    EXPECT_FALSE(text.contains("SERIALKEY99"));
    QTest::qWait(20);
    log.sheet()->grab().save(QStringLiteral("/tmp/devices-log-sheet.png"));

    // Escape closes the sheet without saving.
    QTest::keyClick(log.sheet(), Qt::Key_Escape);
    QTest::qWait(20);
    EXPECT_FALSE(log.sheet() && log.sheet()->isVisible());
    EXPECT_TRUE(revealed.isEmpty());

    // A save writes the text, revealed in the file manager.
    log.save(log.text());
    EXPECT_EQ(message, "Save the log, then email it to help@example.org.");
    QFile saved(chosen);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_FALSE(bytes.contains("3391234567"));
    EXPECT_FALSE(bytes.contains("SERIALKEY99"));
    EXPECT_EQ(revealed, QStringList{chosen});

    // A folder that cannot be written: the window's error alert says so.
    chosen = dir.filePath(QStringLiteral("missing/folder/log.txt"));
    log.save(log.text());
    EXPECT_TRUE(sidebar.state.showImportError());
    EXPECT_TRUE(
        sidebar.state.importError().value_or(QString()).startsWith("Could not save the device log: "));
}

TEST(MTPDeviceRows, InTheMainWindow)
{
    BackupFlagScope flag;
    Preferences::setBoolean(flag.key, true);
    DeviceSendChecks::shared().clear();
    WatcherRig rig;
    rig.device->addFile("Garmin/GPX/a.gpx", mtpGPX);
    // The device's own track holds a route with a lost position: a long health note.
    rig.device->addFile("Garmin/GPX/Current/Current.gpx",
                        "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"eTrex\" "
                        "xmlns=\"http://www.topografix.com/GPX/1/1\"><rte><name>Col de la Croix</name>"
                        "<rtept lat=\"-91\" lon=\"0\"/></rte></gpx>");
    // A second Garmin that cannot be opened: a problem row.
    rig.candidates << fakeCandidate(9);
    std::shared_ptr<FakeMTPDevice> fake = rig.device;
    rig.watcher.opener = [fake](const USBInterfaceSummary &interface) -> std::shared_ptr<MTPPipe> {
        if (usbDeviceOfInterface(interface.registryID) == 9)
            throw MTPError::deviceInUse(QStringLiteral("gphoto2"));
        return fake;
    };
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    auto *alps = context.create<GPXList>(QStringLiteral("Alps"), QDateTime::currentDateTimeUtc());
    alps->addWaypoint(context.create<Waypoint>(QStringLiteral("Hut"), 46.5, 8.0));
    alps->addWaypoint(context.create<Waypoint>(QStringLiteral("Col"), 46.6, 8.1));
    {
        test::DevicesWindow devicesWindow(context, &rig.watcher);
        ASSERT_TRUE(devicesWindow.show());
        rig.scan();
        MainWindow &window = devicesWindow.window;
        SidebarView *sidebar = devicesWindow.sidebar;
        DevicesSection *section = devicesWindow.section;
        // The row appears after the scan, the problem row after it, and the health note once the
        // device's own track has been read.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return section->model().texts().contains("    Try again") &&
                       sidebarRowOfKind(*section, "note").isValid();
            },
            10000))
            << section->model().texts().join('\n').toStdString();
        SidebarTreeModel &tree = sidebar->model();
        const QModelIndex devices = tree.devicesSectionIndex();
        const QModelIndex row = tree.index(0, 0, devices);
        EXPECT_EQ(row.data().toString(), "eTrex 32x");
        EXPECT_TRUE(sidebar->tree()->isExpanded(row));
        const QStringList texts = section->model().texts();
        ASSERT_TRUE(texts.contains("    Try again")) << texts.join('\n').toStdString();
        // The health note wraps over as many lines as it needs.
        const QModelIndex note = section->treeIndex(sidebarRowOfKind(*section, "note"));
        ASSERT_TRUE(note.isValid()) << texts.join('\n').toStdString();
        EXPECT_GE(sidebar->tree()->visualRect(note).height(),
                  3 * QFontMetrics(note.data(Qt::FontRole).value<QFont>()).height());

        // A drop sends; the panel says "Sent and checked".
        std::unique_ptr<QMimeData> mime(LibraryItemTransfer::forList(*alps).toMimeData());
        ASSERT_EQ(sidebar->tree()->dropAction(row, mime.get(), Qt::NoModifier), Qt::CopyAction);
        QSignalSpy sent(&section->mtpRows(), &MTPDeviceRows::sendFinished);
        ASSERT_TRUE(sidebar->tree()->drop(row, mime.get(), Qt::NoModifier));
        ASSERT_TRUE(!sent.isEmpty() || sent.wait(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return section->resultsPanel()->isVisible(); }, 5000));
        EXPECT_EQ(section->resultsPanel()->titleText(), "Sent and checked");
        if (QDialog *alert = sidebar->alerts().current())
            alert->reject();
        QTest::qWait(20);

        // A transfer under way: the bar under the heading.
        rig.watcher.setTransferLabel(QStringLiteral("Sending Alps.gpx…"));
        rig.watcher.setTransferProgress(0.4);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return section->model().texts().contains("    Sending Alps.gpx…"); }, 5000));
        sidebar->grab().save(QStringLiteral("/tmp/devices-mtp-row.png"));
        rig.watcher.setTransferProgress(std::nullopt);
        rig.watcher.setTransferLabel(std::nullopt);

        // Help > Send Device Log… opens the sheet.
        auto *log = window.findChild<DeviceLogModifier *>();
        ASSERT_TRUE(log);
        QSignalSpy shown(log, &DeviceLogModifier::sheetShown);
        CommandBus::shared().post(QStringLiteral("FernquarrySendDeviceLog"));
        ASSERT_TRUE(!shown.isEmpty() || shown.wait(10000));
        ASSERT_TRUE(log->sheet());
        log->sheet()->reject();
        QTest::qWait(20);
    }
}

// What the user chose goes to the device as chosen: a list keeps its name, and a folder brings the
// lists of its subfolders too, whether it is dropped on the row or sent from the library's menu.
TEST(MTPDeviceRows, ListsAndFoldersKeepTheirNameAndTheirSubfolders)
{
    BackupFlagScope flag;
    Preferences::setBoolean(flag.key, true);
    WatcherRig rig;
    rig.device->addFolder("Garmin/GPX");
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    const QDateTime created = QDateTime::currentDateTimeUtc();
    auto *alps = context.create<GPXList>(QStringLiteral("Alps"), created);
    alps->addWaypoint(context.create<Waypoint>(QStringLiteral("Hut"), 46.5, 8.0));
    alps->addWaypoint(context.create<Waypoint>(QStringLiteral("Col"), 46.6, 8.1));
    auto *trips = context.create<Folder>(QStringLiteral("Trips"), created);
    auto *later = context.create<Folder>(QStringLiteral("Later"), created);
    trips->addSubfolder(later);
    auto *day1 = context.create<GPXList>(QStringLiteral("Day 1"), created);
    trips->addList(day1);
    day1->addWaypoint(context.create<Waypoint>(QStringLiteral("Camp"), 46.7, 8.2));
    auto *day2 = context.create<GPXList>(QStringLiteral("Day 2"), created);
    later->addList(day2);
    day2->addWaypoint(context.create<Waypoint>(QStringLiteral("Summit"), 46.8, 8.3));

    test::DevicesWindow devicesWindow(context, &rig.watcher);
    ASSERT_TRUE(devicesWindow.show());
    rig.scan();
    SidebarView *sidebar = devicesWindow.sidebar;
    DevicesSection *section = devicesWindow.section;
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->model().texts().contains("eTrex 32x"); }, 10000));
    SidebarTreeModel &tree = sidebar->model();
    const QModelIndex row = tree.index(0, 0, tree.devicesSectionIndex());
    const auto fileOnDevice = [&rig](const QString &name) -> QByteArray {
        const std::optional<quint32> handle = rig.device->find(QStringLiteral("Garmin/GPX/") + name);
        return handle ? rig.device->object(*handle)->bytes : QByteArray();
    };
    const auto closeAlerts = [sidebar] {
        while (QDialog *alert = sidebar->alerts().current()) {
            alert->reject();
            QTest::qWait(10);
        }
    };

    // The list dropped on the row: one file named after the list.
    QSignalSpy sent(&section->mtpRows(), &MTPDeviceRows::sendFinished);
    std::unique_ptr<QMimeData> list(LibraryItemTransfer::forList(*alps).toMimeData());
    ASSERT_TRUE(sidebar->tree()->drop(row, list.get(), Qt::NoModifier));
    ASSERT_TRUE(!sent.isEmpty() || sent.wait(10000));
    closeAlerts();
    const QByteArray alpsFile = fileOnDevice(QStringLiteral("Alps.gpx"));
    EXPECT_TRUE(alpsFile.contains("<name>Hut</name>") && alpsFile.contains("<name>Col</name>"))
        << sent.last().at(0).toString().toStdString();

    // The folder sent from its row's menu: named after it, with the list of its subfolder.
    std::unique_ptr<QMenu> menu(sidebar->contextMenuFor(tree.indexesFor(trips->objectId()).value(0)));
    ASSERT_TRUE(menu);
    QAction *send = nullptr;
    for (QAction *action : menu->actions())
        send = action->text() == u"Send to eTrex 32x" ? action : send;
    ASSERT_TRUE(send);
    send->trigger();
    ASSERT_TRUE(sent.size() >= 2 || sent.wait(10000));
    closeAlerts();
    const QByteArray tripsFile = fileOnDevice(QStringLiteral("Trips.gpx"));
    EXPECT_TRUE(tripsFile.contains("<name>Camp</name>")) << tripsFile.toStdString();
    EXPECT_TRUE(tripsFile.contains("<name>Summit</name>")) << tripsFile.toStdString();

    // The folder dropped on the row: the same, under a name that leaves the first file alone.
    rig.scan();
    std::unique_ptr<QMimeData> folder(LibraryItemTransfer::forFolder(*trips).toMimeData());
    ASSERT_TRUE(sidebar->tree()->drop(row, folder.get(), Qt::NoModifier));
    ASSERT_TRUE(sent.size() >= 3 || sent.wait(10000));
    closeAlerts();
    const QString notice = sent.last().at(0).toString();
    const QRegularExpressionMatch named = QRegularExpression("^Sent: (Trips[^.]*\\.gpx)").match(notice);
    ASSERT_TRUE(named.hasMatch()) << notice.toStdString();
    EXPECT_NE(named.captured(1), "Trips.gpx");
    EXPECT_TRUE(fileOnDevice(named.captured(1)).contains("<name>Summit</name>"));
    EXPECT_EQ(fileOnDevice(QStringLiteral("Trips.gpx")), tripsFile);
}
