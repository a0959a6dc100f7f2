// The sidebar's "Devices": rows from the volume watcher as a tree, the empty state with its help
// sheet, card rows, the rows' file actions, and sending by drop in the real main window.

#include "app/mainwindow.h"
#include "devices/devicesendchecks.h"
#include "devices/standalonecards.h"
#include "devices/volumeinfo.h"
#include "devices/volumewatcher.h"
#include "library/gpxlist.h"
#include "library/libraryitempayload.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "library/modelcontext.h"
#include "library/sqlitedatabase.h"
#include "library/undotesting_test.h"
#include "library/waypoint.h"
#include "platform/diskejectclient.h"
#include "platform/volumenotices.h"
#include "settings/appearanceapply.h"
#include "sidebar/devicefileactions.h"
#include "sidebar/devicelogmodifier.h"
#include "sidebar/devicesend.h"
#include "sidebar/devicesendresultspanel.h"
#include "sidebar/devicessection.h"
#include "sidebar/sidebaralerthost.h"
#include "sidebar/sidebarrowdelegate.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"
#include "sidebar/testsupport/deviceswindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "widgets/appcolors.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace fq;

namespace {

using RowKind = DevicesSectionModel::RowKind;

class ScriptedSource : public VolumeNoticeSource
{
public:
    QStringList mounted;
    QStringList mountedVolumes() const override { return mounted; }
    void start() override {}
    void mount(const QString &root)
    {
        mounted << root;
        Q_EMIT volumeMounted(root);
    }
    void unmount(const QString &root)
    {
        mounted.removeAll(root);
        Q_EMIT volumeUnmounted(root);
    }
};

class BusyEjectClient : public DiskEjectClient
{
public:
    QStringList asked;
    QCoro::Task<DiskEjectStatus> ejectVolume(QString root) override
    {
        asked << root;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return DiskEjectStatus::busy();
    }
};

// Every temporary folder is a removable FAT volume with plenty of room.
class RemovableVolumes : public VolumeInfo
{
public:
    std::optional<QString> root(const QString &path) const override { return path; }
    QString name(const QString &path) const override { return QFileInfo(path).fileName(); }
    std::optional<qint64> totalBytes(const QString &) const override { return 16'000'000'000; }
    std::optional<qint64> availableBytes(const QString &) const override { return 3'200'000'000; }
    bool isReadOnly(const QString &) const override { return false; }
    StorageFormat format(const QString &) const override { return StorageFormat::fat(); }
    bool isRemovable(const QString &) const override { return true; }
};

QString data(const QString &name)
{
    return qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/devices/") + name;
}

// A folder shaped as a Garmin: GarminDevice.xml, one GPX file with routes, a track and
// waypoints, and two activities. The device is a GPSMAP 66i unless `model` names another, which
// gets a unit id of its own.
QString makeGarmin(const QTemporaryDir &dir, const QString &name = QStringLiteral("GARMIN"),
                   const QString &model = {})
{
    const QString root = dir.filePath(name);
    QDir().mkpath(root + QStringLiteral("/Garmin/GPX"));
    QDir().mkpath(root + QStringLiteral("/Garmin/Activity"));
    QFile::copy(data(QStringLiteral("GarminDevice.xml")), root + QStringLiteral("/Garmin/GarminDevice.xml"));
    if (!model.isEmpty()) {
        QFile xml(root + QStringLiteral("/Garmin/GarminDevice.xml"));
        xml.open(QIODevice::ReadWrite);
        QByteArray bytes = xml.readAll();
        bytes.replace("GPSMAP 66i", model.toUtf8())
            .replace("3901234567", QByteArray::number(3900000000ULL + qChecksum(model.toUtf8())));
        xml.resize(0);
        xml.write(bytes);
    }
    QFile::copy(data(QStringLiteral("Contents.gpx")), root + QStringLiteral("/Garmin/GPX/Contents.gpx"));
    for (const char *file : {"2024-05-01-10-00-00.fit", "2024-05-02-10-00-00.fit"}) {
        QFile activity(root + QStringLiteral("/Garmin/Activity/") + QString::fromLatin1(file));
        activity.open(QIODevice::WriteOnly);
    }
    return root;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

struct SourceScope
{
    explicit SourceScope(VolumeNoticeSource *source) { VolumeNoticeSource::setShared(source); }
    ~SourceScope() { VolumeNoticeSource::setShared(nullptr); }
};

// Waits until the rows show what the reads of the devices' files found (they run on a worker).
bool rowsRead(const DevicesSectionModel &model)
{
    return QTest::qWaitFor([&model] { return !model.isReading(); }, 5000);
}

// Presses the button of the alert on top that carries the text.
bool press(QDialog *dialog, const QString &text)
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

QString messageOf(QDialog *dialog)
{
    const auto *box = qobject_cast<QMessageBox *>(dialog);
    return box ? box->text() + (box->informativeText().isEmpty() ? QString() : u'|' + box->informativeText())
               : QString();
}

QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

struct EjectorScope
{
    explicit EjectorScope(DiskEjectClient *client) { DiskEjectClient::setShared(client); }
    ~EjectorScope() { DiskEjectClient::setShared(nullptr); }
};

// A library with the list "Alps" holding Hut and Col, and drives that come in through a scripted
// source of mount notices and that the ejector finds busy.
struct DriveLibrary
{
    ScriptedSource source;
    SourceScope sourceScope{&source};
    BusyEjectClient ejector;
    EjectorScope ejectorScope{&ejector};
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    GPXList *alps = context.create<GPXList>(QStringLiteral("Alps"), QDateTime::currentDateTimeUtc());
    Waypoint *hut = member(QStringLiteral("Hut"));
    Waypoint *col = member(QStringLiteral("Col"));

    Waypoint *member(const QString &name)
    {
        auto *waypoint = context.create<Waypoint>(name, 46.5, 8.0);
        alps->addWaypoint(waypoint);
        return waypoint;
    }
};

// A sidebar of its own over a watcher with removable volumes: cards count as cards.
struct Sidebar
{
    explicit Sidebar(StandaloneCardFinder::KeyLookup lookup = {})
        : container(makeInMemoryLibraryContainer()),
          watcher(source, std::make_shared<LocalFileSystem>(std::make_shared<RemovableVolumes>()))
    {
        SidebarEnvironment environment;
        environment.state = &state;
        environment.context = &container->mainContext();
        environment.undoState = &undoState;
        view = std::make_unique<SidebarView>(environment);
        cards = new StandaloneCardFinder(
            lookup ? lookup : [](const QString &) { return std::optional<QString>(); }, view.get());
        section = new DevicesSection(*view, &watcher, state, container->mainContext(),
                                     QStringLiteral("help@example.org"), nullptr, cards);
        view->resize(320, 700);
    }
    bool start()
    {
        QSignalSpy idle(&watcher, &VolumeWatcher::becameIdle);
        watcher.start();
        return idle.wait(5000);
    }
    QModelIndex tree(const QModelIndex &row) const { return section->treeIndex(row); }

    ScriptedSource source;
    std::unique_ptr<ModelContainer> container;
    AppState state;
    fq::testing::FakeWindowState undoState;
    VolumeWatcher watcher;
    std::unique_ptr<SidebarView> view;
    StandaloneCardFinder *cards = nullptr;
    DevicesSection *section = nullptr;
};

} // namespace

TEST(DevicesSection, RowsOfADriveAsATree)
{
    QTemporaryDir dir;
    const QString garmin = makeGarmin(dir);
    ScriptedSource source;
    source.mounted = {garmin};
    VolumeWatcher watcher(source, std::make_shared<LocalFileSystem>());
    DevicesSectionModel model(&watcher);
    model.freeSpace = [](const QString &) { return std::optional<qint64>(3'200'000'000); };
    EXPECT_EQ(model.texts(), (QStringList{"No device detected.", "Why isn't my device showing?"}));
    watcher.start();
    QSignalSpy idle(&watcher, &VolumeWatcher::becameIdle);
    ASSERT_TRUE(idle.wait(5000));
    ASSERT_TRUE(rowsRead(model));
    const QStringList texts = model.texts();
    ASSERT_GE(texts.size(), 8);
    EXPECT_EQ(texts.at(0), "GPSMAP 66i");
    // The free space is the device row's second line, not a row of its own.
    EXPECT_EQ(model.findRow(RowKind::device).data(DevicesSectionModel::SecondLineRole).toString(),
              "3.2 GB free");
    EXPECT_EQ(texts.at(1), "    Maps…");
    // Kinds in the fixed order routes, tracks, waypoints, each a group holding its entries.
    EXPECT_EQ(texts.at(2), "    Routes (2)");
    EXPECT_TRUE(texts.at(3).startsWith("        "));
    EXPECT_LT(texts.indexOf("    Tracks (1)"), texts.indexOf("    Waypoints (3)"));
    EXPECT_TRUE(texts.contains("    Files (1)"));
    EXPECT_TRUE(texts.contains("        Contents"));
    EXPECT_EQ(texts.at(texts.size() - 3), "    Activities (2)");
    // Newest activity first.
    EXPECT_EQ(texts.last(), "        2024-05-01-10-00-00");

    // Real nesting: the device row holds the groups, a group its entries.
    const QModelIndex device = model.findRow(RowKind::device);
    const QModelIndex routes = model.findRow(RowKind::kindGroup);
    EXPECT_EQ(routes.parent(), device);
    EXPECT_EQ(model.rowCount(routes), 2);
    const QModelIndex file = model.findRow(RowKind::file);
    EXPECT_EQ(file.parent().parent(), device);
    EXPECT_EQ(file.data(DevicesSectionModel::FileRole),
              QVariant(garmin + QStringLiteral("/Garmin/GPX/Contents.gpx")));
    // Keys stay while a row stands for the same thing.
    const QString fileKey = file.data(SidebarTreeModel::JoinedKeyRole).toString();
    model.reload();
    ASSERT_TRUE(rowsRead(model));
    EXPECT_EQ(model.findRow(RowKind::file).data(SidebarTreeModel::JoinedKeyRole).toString(), fileKey);
}

TEST(DevicesSection, CardRowsAndTheirScreenshot)
{
    QTemporaryDir dir;
    const QString garmin = makeGarmin(dir);
    // A card in the computer's reader with a Garmin folder, and one inside the device.
    const QString reader = dir.filePath(QStringLiteral("READER"));
    QDir().mkpath(reader + QStringLiteral("/Garmin/GPX"));
    writeFile(reader + QStringLiteral("/Garmin/GPX/Lakes.gpx"),
              "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" "
              "xmlns=\"http://www.topografix.com/GPX/1/1\">"
              "<wpt lat=\"46.5\" lon=\"8.1\"><name>Bay</name></wpt></gpx>");
    const QString inside = dir.filePath(QStringLiteral("INSIDE"));
    QDir().mkpath(inside + QStringLiteral("/Garmin"));
    const QHash<QString, QString> keys{{garmin, "usb-1"}, {inside, "usb-1"}, {reader, "reader"}};
    Sidebar sidebar([keys](const QString &root) {
        return keys.contains(root) ? std::optional<QString>(keys.value(root)) : std::nullopt;
    });
    sidebar.source.mounted = {garmin, reader, inside};
    ASSERT_TRUE(sidebar.start());
    DevicesSectionModel &model = sidebar.section->model();
    QSignalSpy changed(sidebar.cards, &StandaloneCardFinder::standaloneChanged);
    if (sidebar.cards->standalone().isEmpty()) {
        ASSERT_TRUE(changed.wait(5000));
    }
    // The reader's card stands alone with a row like a drive's; the device's own card has none.
    EXPECT_EQ(sidebar.cards->standalone(), QStringList{reader});
    int cardRows = 0;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex row = model.index(i, 0);
        if (row.data(DevicesSectionModel::IsCardRole).toBool()) {
            ++cardRows;
            EXPECT_EQ(row.data(DevicesSectionModel::MountPathRole).toString(), reader);
            EXPECT_EQ(model.rowKind(row), RowKind::device);
        }
    }
    EXPECT_EQ(cardRows, 1);
    ASSERT_TRUE(rowsRead(model));
    EXPECT_TRUE(model.texts().contains("        Bay"));

    sidebar.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.view.get()));
    QTest::qWait(50);
    sidebar.view->grab().save(QStringLiteral("/tmp/devices-card-row.png"));
}

TEST(DevicesSection, FileActions)
{
    QTemporaryDir dir;
    const QString garmin = makeGarmin(dir);
    writeFile(garmin + QStringLiteral("/Garmin/GPX/CURRENT.GPX"), QByteArray());
    QFile::copy(data(QStringLiteral("Contents.gpx")), garmin + QStringLiteral("/Garmin/GPX/Day 1.gpx"));
    writeFile(garmin + QStringLiteral("/Garmin/GPX/Broken.gpx"), "<gpx><wpt lat=");
    Sidebar sidebar;
    sidebar.source.mounted = {garmin};
    ASSERT_TRUE(sidebar.start());
    sidebar.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.view.get()));
    DevicesSection &section = *sidebar.section;
    SidebarAlertHost &alerts = sidebar.view->alerts();
    ASSERT_TRUE(rowsRead(section.model()));

    // Deleting the device's own current track does nothing at all.
    section.requestFileDeletion(garmin + QStringLiteral("/Garmin/GPX/CURRENT.GPX"));
    EXPECT_FALSE(alerts.current());
    EXPECT_TRUE(QFile::exists(garmin + QStringLiteral("/Garmin/GPX/CURRENT.GPX")));

    // A file is deleted only after "Delete"; the row is listed again at once.
    const QString day1 = garmin + QStringLiteral("/Garmin/GPX/Day 1.gpx");
    section.requestFileDeletion(day1);
    EXPECT_EQ(messageOf(alerts.current()), "This permanently removes \"Day 1.gpx\" from the device.");
    ASSERT_TRUE(press(alerts.current(), "Cancel"));
    EXPECT_TRUE(QFile::exists(day1));
    section.requestFileDeletion(day1);
    QSignalSpy reloaded(&section, &DevicesSection::rowsReloaded);
    ASSERT_TRUE(press(alerts.current(), "Delete"));
    EXPECT_FALSE(QFile::exists(day1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reloaded.isEmpty(); }, 5000));
    EXPECT_EQ(reloaded.size(), 1);
    EXPECT_FALSE(section.model().texts().contains("        Day 1"));

    // An entry's menu: no delete for entries of Current.gpx, the entry's name otherwise.
    const QModelIndex entry = section.model().findRow(RowKind::item);
    std::unique_ptr<QMenu> menu(section.contextMenuFor(entry, sidebar.view.get()));
    const QString name = section.model().itemAt(entry)->name;
    EXPECT_EQ(menuTexts(menu.get()),
              (QStringList{"Preview", "Copy File to Library", "-", "Delete \"" + name + "\" from Device…"}));

    // Deleting one entry rewrites its file and the row drops it, though the file list is the same.
    const int entriesBefore = int(section.model().texts().filter(QRegularExpression("^        [^ ]")).size());
    section.requestItemDeletion(*section.model().itemAt(entry));
    EXPECT_EQ(messageOf(alerts.current()),
              "This permanently removes \"" + name + "\" from the device. It cannot be undone.");
    ASSERT_TRUE(press(alerts.current(), "Delete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloaded.size() == 2; }, 5000));
    EXPECT_EQ(int(section.model().texts().filter(QRegularExpression("^        [^ ]")).size()),
              entriesBefore - 1);

    // A look-alike copy asks first; "Copy Again" copies all the same.
    const QString contents = garmin + QStringLiteral("/Garmin/GPX/Contents.gpx");
    section.copyToLibrary(contents);
    ASSERT_TRUE(alerts.current()) << "the import report";
    alerts.current()->reject();
    QTest::qWait(10);
    ModelContext &context = sidebar.container->mainContext();
    ASSERT_EQ(context.fetch<GPXList>().size(), 1);
    context.fetch<GPXList>().first()->setName(QStringLiteral("  contents "));
    section.copyToLibrary(contents);
    EXPECT_EQ(messageOf(alerts.current()),
              "\"Contents\" is already in your library with the same items. Copy it again anyway?");
    ASSERT_TRUE(press(alerts.current(), "Copy Again"));
    EXPECT_EQ(context.fetch<GPXList>().size(), 2);
    if (alerts.current())
        alerts.current()->reject();
    QTest::qWait(10);

    // A copy the library cannot save says so and leaves the library as it was, in memory and in
    // the store, also after a later save and a second try.
    const qsizetype waypointsBefore = context.fetchCount<Waypoint>();
    SqliteDatabase &store = sidebar.container->database();
    ASSERT_TRUE(store.execute("CREATE TEMP TRIGGER diskFull BEFORE INSERT ON waypoint "
                              "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        section.copyToLibrary(contents, true);
        ASSERT_TRUE(alerts.current()) << attempt;
        EXPECT_EQ(alerts.current()->windowTitle(), "Device error");
        EXPECT_TRUE(messageOf(alerts.current()).contains("full"))
            << messageOf(alerts.current()).toStdString();
        alerts.current()->reject();
        QTest::qWait(10);
        EXPECT_EQ(context.fetch<GPXList>().size(), 2) << attempt;
        EXPECT_EQ(context.fetchCount<Waypoint>(), waypointsBefore) << attempt;
    }
    ASSERT_TRUE(store.execute("DROP TRIGGER diskFull"));
    ASSERT_TRUE(context.save());
    EXPECT_EQ(sidebar.container->makeContext()->fetch<GPXList>().size(), 2);

    // A damaged preview clears the document, keeps the file marked, and the error names the device.
    QStringList reported;
    CommandBus::shared().observe(QStringLiteral("FernquarryReportProblem"), sidebar.view.get(),
                                 [&reported](const Command &command) {
                                     const auto report = command.object.value<ReportContext>();
                                     reported << report.message + u'|' + report.device.value_or("none");
                                 });
    section.previewFile(contents);
    ASSERT_TRUE(sidebar.state.devicePreviewDocument());
    const QString broken = garmin + QStringLiteral("/Garmin/GPX/Broken.gpx");
    section.previewFile(broken);
    EXPECT_FALSE(sidebar.state.devicePreviewDocument());
    EXPECT_EQ(sidebar.state.selectedDeviceFileURL(), QUrl::fromLocalFile(broken));
    ASSERT_TRUE(alerts.current());
    EXPECT_EQ(alerts.current()->windowTitle(), "Device error");
    const QString readError = messageOf(alerts.current());
    ASSERT_TRUE(press(alerts.current(), "Report This Problem…"));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.first(), readError + "|GPSMAP 66i");
}

TEST(DevicesSection, ErrorReportsAndHealthNotes)
{
    // The report names the device the error came from; "Unknown error." without a message.
    EXPECT_EQ(
        DeviceFileActions::problemReport(std::nullopt, std::nullopt),
        (ReportContext{"device transfer", QString("DeviceTransferError"), "Unknown error.", std::nullopt}));
    EXPECT_EQ(
        DeviceFileActions::problemReport(QString("Could not write file: full"), QString("eTrex 32x")).device,
        std::optional<QString>("eTrex 32x"));

    struct Case
    {
        const char *notice;
        std::optional<QString> route;
    };
    const Case cases[] = {
        {"Route 'Col de la Croix' on this Garmin has a broken point.", QString("Col de la Croix")},
        {"Route 'A' on this Garmin' on this Garmin twice", QString("A")},
        {"Route '' on this Garmin has no name.", QString()},
        {"Track 'Ridge' on this Garmin has a broken point.", std::nullopt},
        {"Route 'Unclosed", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeviceFileActions::routeName(QString::fromUtf8(c.notice)), c.route) << c.notice;

    // The popover's button puts the name on the clipboard; a track note has none.
    Sidebar sidebar;
    sidebar.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.view.get()));
    sidebar.section->showNote(
        QStringLiteral("Route 'Col de la Croix' on this Garmin has a point at an impossible "
                       "position. Delete the route on the device so BaseCamp can read it."));
    QFrame *popover = sidebar.section->notePopover();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->width(), 320);
    auto *copy = popover->findChild<QPushButton *>(QStringLiteral("copyRouteName"));
    ASSERT_TRUE(copy);
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "Col de la Croix");
    popover->close();
    QTest::qWait(10);
    sidebar.section->showNote(QStringLiteral("Track 'Ridge' on this Garmin has a broken point."));
    QTest::qWait(10);
    ASSERT_TRUE(sidebar.section->notePopover());
    EXPECT_FALSE(sidebar.section->notePopover()->findChild<QPushButton *>(QStringLiteral("copyRouteName")));
    sidebar.section->notePopover()->close();
}

TEST(DevicesSection, InTheMainWindow)
{
    QTemporaryDir dir;
    DriveLibrary library;
    {
        test::DevicesWindow devicesWindow(library.context);
        ASSERT_TRUE(devicesWindow.show());
        MainWindow &window = devicesWindow.window;
        SidebarView *sidebar = devicesWindow.sidebar;
        DevicesSection *section = devicesWindow.section;
        SidebarTreeModel &tree = sidebar->model();
        const QModelIndex devices = tree.devicesSectionIndex();
        ASSERT_EQ(tree.rowCount(devices), 2);
        EXPECT_EQ(tree.index(0, 0, devices).data().toString(), "No device detected.");
        QTest::qWait(50);
        sidebar->grab().save(QStringLiteral("/tmp/devices-empty.png"));

        // The help link opens the help sheet, no tip cut off; Done closes it.
        section->activate(section->model().findRow(RowKind::helpLink));
        ASSERT_TRUE(section->helpSheet());
        QDialog *help = section->helpSheet();
        EXPECT_EQ(help->width(), 400);
        QTest::qWait(50);
        for (QLabel *label : help->findChildren<QLabel *>()) {
            if (label->wordWrap()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->text().toStdString();
            }
        }
        help->grab().save(QStringLiteral("/tmp/devices-help.png"));
        ASSERT_TRUE(press(help, "Done"));
        EXPECT_FALSE(section->helpSheet() && section->helpSheet()->isVisible());

        // A Garmin comes in through the watcher's source: its row appears, open.
        const QString garmin = makeGarmin(dir);
        auto *watcher = qobject_cast<VolumeWatcher *>(window.appState()->deviceWatcher());
        ASSERT_TRUE(watcher);
        QSignalSpy idle(watcher, &VolumeWatcher::becameIdle);
        library.source.mount(garmin);
        ASSERT_TRUE(idle.wait(5000));
        ASSERT_TRUE(rowsRead(section->model()));
        const QModelIndex deviceRow = tree.index(0, 0, devices);
        EXPECT_EQ(deviceRow.data().toString(), "GPSMAP 66i");
        EXPECT_TRUE(sidebar->tree()->isExpanded(deviceRow));
        EXPECT_GT(tree.rowCount(deviceRow), 3);
        sidebar->tree()->expand(section->treeIndex(section->model().findRow(RowKind::filesGroup)));
        QTest::qWait(50);
        sidebar->grab().save(QStringLiteral("/tmp/devices-drive-row.png"));

        // "Send to GPSMAP 66i" is offered on the list's row.
        const QModelIndex listRow = tree.indexesFor(library.alps->objectId()).value(0);
        ASSERT_TRUE(listRow.isValid());
        std::unique_ptr<QMenu> listMenu(sidebar->contextMenuFor(listRow));
        bool offered = false;
        for (QAction *action : listMenu->actions())
            offered = offered || action->text() == u"Send to GPSMAP 66i";
        EXPECT_TRUE(offered);

        // The list dropped on the row: one file with both waypoints, the log line, the row reloaded.
        const LibraryItemTransfer transfer = LibraryItemTransfer::forList(*library.alps);
        std::unique_ptr<QMimeData> mime(transfer.toMimeData());
        ASSERT_EQ(sidebar->tree()->dropAction(deviceRow, mime.get(), Qt::NoModifier), Qt::CopyAction);
        QSignalSpy sent(section, &DevicesSection::sendFinished);
        ASSERT_TRUE(sidebar->tree()->drop(deviceRow, mime.get(), Qt::NoModifier));
        ASSERT_TRUE(sent.wait(5000));
        const QStringList files =
            QDir(garmin + QStringLiteral("/Garmin/GPX")).entryList({"Waypoints-*.gpx"}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(
            section->model().texts().contains("        " + QFileInfo(files.first()).completeBaseName()));
        EXPECT_TRUE(section->model().texts().contains("    Files (2)"));
        bool logged = false;
        for (const QString &line : DeviceSendChecks::shared().logLines())
            logged = logged || (line.contains("Drop:") && line.contains("GPSMAP 66i"));
        EXPECT_TRUE(logged);

        // Help > Send Device Log…: the drive's send is logged apart from sends to MTP devices.
        auto *deviceLog = window.findChild<DeviceLogModifier *>();
        ASSERT_TRUE(deviceLog);
        QSignalSpy logShown(deviceLog, &DeviceLogModifier::sheetShown);
        CommandBus::shared().post(QStringLiteral("FernquarrySendDeviceLog"));
        ASSERT_TRUE(!logShown.isEmpty() || logShown.wait(10000));
        const QStringList logLines = deviceLog->text().split(u'\n');
        const auto sectionOf = [&logLines](const QString &heading) {
            QStringList lines;
            for (qsizetype i = logLines.indexOf(heading) + 1; i > 0 && i < logLines.size(); ++i) {
                if (logLines.at(i).startsWith(u"== "))
                    break;
                lines << logLines.at(i);
            }
            return lines;
        };
        EXPECT_TRUE(sectionOf("== Last send to an MTP device ==").filter("GPSMAP 66i").isEmpty());
        EXPECT_FALSE(sectionOf("== Sends to USB drives ==")
                         .filter(QRegularExpression("Drop:.*GPSMAP 66i|"
                                                    "GPSMAP 66i.*Drop:"))
                         .isEmpty())
            << deviceLog->text().toStdString();
        if (deviceLog->sheet())
            deviceLog->sheet()->reject();
        QTest::qWait(20);

        // The same drag dropped again is refused: nothing is sent twice.
        EXPECT_FALSE(sidebar->tree()->drop(tree.index(0, 0, devices), mime.get(), Qt::NoModifier));
        QTest::qWait(50);
        EXPECT_EQ(sent.size(), 1);

        // A file row previews its file.
        section->activate(section->model().findRow(RowKind::file));
        EXPECT_TRUE(window.appState()->selectedDeviceFileURL().has_value());
        ASSERT_TRUE(window.appState()->devicePreviewDocument());

        // The eject is refused: "Couldn't eject" with the ejector's sentence; the row stays.
        const QUuid id = watcher->connectedDevices().at(0).id;
        QSignalSpy finished(section, &DevicesSection::ejectFinished);
        section->eject(id, garmin);
        EXPECT_TRUE(section->isEjecting(id));
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_FALSE(section->isEjecting(id));
        EXPECT_EQ(library.ejector.asked, QStringList{garmin});
        ASSERT_TRUE(section->alert());
        EXPECT_EQ(messageOf(section->alert()).section(u'|', 0, 0), "Couldn't eject");
        EXPECT_TRUE(messageOf(section->alert()).section(u'|', 1).startsWith("The device can't be ejected"));
        EXPECT_EQ(watcher->connectedDevices().size(), 1);
        section->alert()->close();
    }
}

// A drive's row in the real main window, in Light and Dark: the eject button beside the model name
// (with its help text, disabled while the eject runs), the free space as the header's second line,
// health notes wrapped whole, and a click on a file that previews and marks it while the library's
// selection stays.
TEST(DevicesSection, TheDriveRowInTheMainWindow)
{
    QTemporaryDir dir;
    DriveLibrary library;
    // The device's own track holds a route with a lost position: a long health note.
    const QString garmin = makeGarmin(dir);
    QDir().mkpath(garmin + QStringLiteral("/Garmin/GPX/Current"));
    writeFile(garmin + QStringLiteral("/Garmin/GPX/Current/Current.gpx"),
              "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"eTrex\" "
              "xmlns=\"http://www.topografix.com/GPX/1/1\"><rte><name>Col de la Croix</name>"
              "<rtept lat=\"-91\" lon=\"0\"/></rte></gpx>");
    {
        test::DevicesWindow devicesWindow(library.context);
        ASSERT_TRUE(devicesWindow.show());
        MainWindow &window = devicesWindow.window;
        SidebarView *sidebar = devicesWindow.sidebar;
        DevicesSection *section = devicesWindow.section;
        auto *watcher = qobject_cast<VolumeWatcher *>(window.appState()->deviceWatcher());
        ASSERT_TRUE(watcher);
        QSignalSpy idle(watcher, &VolumeWatcher::becameIdle);
        library.source.mount(garmin);
        ASSERT_TRUE(idle.wait(5000));
        ASSERT_TRUE(rowsRead(section->model()));
        SidebarTreeView *tree = sidebar->tree();
        QWidget *viewport = tree->viewport();
        const QModelIndex header = section->treeIndex(section->model().findRow(RowKind::device));
        ASSERT_EQ(header.data().toString(), "GPSMAP 66i");
        const QFontMetrics metrics(tree->font());

        // The library's Hut is selected; a click on a device file previews and marks it, and Hut
        // stays selected.
        tree->expand(sidebar->model().indexesFor(library.alps->objectId()).value(0));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sidebar->model().indexesFor(library.hut->objectId()).size() == 1; }));
        const QModelIndex hutRow = sidebar->model().indexesFor(library.hut->objectId()).value(0);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, tree->visualRect(hutRow).center());
        ASSERT_EQ(window.appState()->selectedItems(), QSet<ObjectId>{library.hut->objectId()});
        tree->expand(section->treeIndex(section->model().findRow(RowKind::filesGroup)));
        QTest::qWait(20);
        const QModelIndex file = section->treeIndex(section->model().findRow(RowKind::file));
        tree->scrollTo(file);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, tree->visualRect(file).center());
        const QString contents = garmin + QStringLiteral("/Garmin/GPX/Contents.gpx");
        EXPECT_EQ(window.appState()->selectedDeviceFileURL(), QUrl::fromLocalFile(contents));
        EXPECT_TRUE(window.appState()->devicePreviewDocument().has_value());
        EXPECT_EQ(window.appState()->selectedItems(), QSet<ObjectId>{library.hut->objectId()});
        QColor marked = AppColors::lime();
        marked.setAlphaF(0.15);
        EXPECT_EQ(file.data(Qt::BackgroundRole).value<QColor>(), marked);
        EXPECT_FALSE(section->treeIndex(section->model().findRow(RowKind::activity))
                         .data(Qt::BackgroundRole)
                         .isValid());

        // The free space is the header's second line, shown with the row closed too.
        const QString free = header.data(DevicesSectionModel::SecondLineRole).toString();
        EXPECT_TRUE(free.endsWith(" free")) << free.toStdString();
        EXPECT_GE(tree->visualRect(header).height(), 2 * metrics.height());

        // The health note wraps over as many lines as it needs.
        const QModelIndex note = section->treeIndex(section->model().findRow(RowKind::healthNote));
        ASSERT_TRUE(note.isValid());
        EXPECT_GT(note.data().toString().size(), 100);
        EXPECT_GE(tree->visualRect(note).height(),
                  3 * QFontMetrics(note.data(Qt::FontRole).value<QFont>()).height());

        for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
            applyAppAppearance(appearance);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return AppColors::isDark(sidebar->palette()) == (appearance == AppAppearance::dark); },
                2000));
            QTest::qWait(50);
            sidebar->grab().save(appearance == AppAppearance::dark
                                     ? QStringLiteral("/tmp/devices-drive-header-dark.png")
                                     : QStringLiteral("/tmp/devices-drive-header-light.png"));
        }
        applyAppAppearance(AppAppearance::light);

        // The eject button: its help text, and a click that ejects (the ejector refuses here).
        tree->scrollTo(header);
        const QRect eject = SidebarRowDelegate::ejectRect(tree->visualRect(header), header);
        ASSERT_FALSE(eject.isEmpty());
        EXPECT_LT(tree->visualRect(header).right() - eject.right(), 12);
        QHelpEvent help(QEvent::ToolTip, eject.center(), viewport->mapToGlobal(eject.center()));
        QCoreApplication::sendEvent(viewport, &help);
        EXPECT_EQ(QToolTip::text(), "Eject GPSMAP 66i");
        QToolTip::hideText();
        QSignalSpy finished(section, &DevicesSection::ejectFinished);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, eject.center());
        EXPECT_EQ(library.ejector.asked, QStringList{garmin});
        EXPECT_TRUE(header.data(DevicesSectionModel::EjectingRole).toBool());
        // Pressed again while it runs: nothing more.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, eject.center());
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_EQ(library.ejector.asked, QStringList{garmin});
        EXPECT_FALSE(header.data(DevicesSectionModel::EjectingRole).toBool());
        ASSERT_TRUE(section->alert());
        EXPECT_EQ(messageOf(section->alert()).section(u'|', 0, 0), "Couldn't eject");
        section->alert()->close();
        // The press on the button was the button's: the library's selection is as it was.
        EXPECT_EQ(window.appState()->selectedItems(), QSet<ObjectId>{library.hut->objectId()});
    }
}

namespace {

// The "Send to <model>" entry of a library row's menu, triggered.
bool sendFromRow(SidebarView &sidebar, const QModelIndex &row, const QString &model)
{
    std::unique_ptr<QMenu> menu(sidebar.contextMenuFor(row));
    for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
        if (action->text() == u"Send to " + model) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// The window's drive watcher, which the volume notices reach.
VolumeWatcher *driveWatcher(test::DevicesWindow &window)
{
    return qobject_cast<VolumeWatcher *>(window.window.appState()->deviceWatcher());
}

// The drives plugged in through the source, listed by the window and their rows read.
::testing::AssertionResult plugIn(test::DevicesWindow &window, ScriptedSource &source,
                                  const QStringList &roots)
{
    VolumeWatcher *watcher = driveWatcher(window);
    if (!watcher)
        return ::testing::AssertionFailure() << "the window has no drive watcher";
    for (const QString &root : roots)
        source.mount(root);
    if (!QTest::qWaitFor([&] { return watcher->connectedDevices().size() == roots.size(); }, 5000))
        return ::testing::AssertionFailure() << "the drives were never listed";
    if (!rowsRead(window.section->model()))
        return ::testing::AssertionFailure() << "the drives' rows were never read";
    return ::testing::AssertionSuccess();
}

// The row of a library item, its list opened first.
QModelIndex itemRow(SidebarView &sidebar, const GPXList &list, const Waypoint &waypoint)
{
    sidebar.tree()->expand(sidebar.model().indexesFor(list.objectId()).value(0));
    if (!QTest::qWaitFor([&] { return sidebar.model().indexesFor(waypoint.objectId()).size() == 1; }, 2000))
        return {};
    return sidebar.model().indexesFor(waypoint.objectId()).value(0);
}

} // namespace

// Three sends to three drives, each stopped by a name already there, asked about at once: the
// first question shows, the second waits and the third takes its place. The second send ends as a
// Cancel would (and says why in the send log), the first and third go on with their answers, and
// every one of them ends with the rows read again.
TEST(DevicesSection, ThreeClashingSendsAtOnceAllEnd)
{
    QTemporaryDir dir;
    DriveLibrary library;
    Waypoint *lake = library.member(QStringLiteral("Lake"));
    const QString garmin = makeGarmin(dir);
    const QString etrex = makeGarmin(dir, QStringLiteral("ETREX"), QStringLiteral("eTrex 32x"));
    const QString oregon = makeGarmin(dir, QStringLiteral("OREGON"), QStringLiteral("Oregon 700"));
    for (const QString &root : {garmin, etrex, oregon}) {
        for (const char *name : {"Hut.gpx", "Col.gpx", "Lake.gpx"})
            writeFile(root + QStringLiteral("/Garmin/GPX/") + QString::fromLatin1(name), "<gpx/>");
    }
    DeviceSendChecks::shared().clear();
    test::DevicesWindow devicesWindow(library.context);
    ASSERT_TRUE(devicesWindow.show());
    SidebarView &sidebar = *devicesWindow.sidebar;
    DevicesSection &section = *devicesWindow.section;
    ASSERT_TRUE(plugIn(devicesWindow, library.source, {garmin, etrex, oregon}));
    QList<SidebarSend::Outcome> outcomes;
    QObject::connect(&section, &DevicesSection::sendFinished,
                     [&outcomes](const SidebarSend::Outcome &outcome) { outcomes << outcome; });
    SidebarAlertHost &alerts = sidebar.alerts();
    const auto asking = [&](const QString &file, const QString &drive) {
        return QTest::qWaitFor(
            [&] {
                return messageOf(alerts.current()) ==
                       file + QStringLiteral(" already exists on the device.|Sending to ") + drive + u'.';
            },
            5000);
    };

    ASSERT_TRUE(sendFromRow(sidebar, itemRow(sidebar, *library.alps, *library.hut), "GPSMAP 66i"));
    ASSERT_TRUE(asking("Hut.gpx", "GPSMAP 66i"));
    ASSERT_TRUE(sendFromRow(sidebar, itemRow(sidebar, *library.alps, *library.col), "eTrex 32x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.waiting() == 1; }, 5000));
    ASSERT_TRUE(sendFromRow(sidebar, itemRow(sidebar, *library.alps, *lake), "Oregon 700"));
    // The dropped question ends its send at once, nothing written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 1; }, 5000)) << "the second send never ended";
    EXPECT_TRUE(outcomes.at(0).cancelled);
    EXPECT_TRUE(outcomes.at(0).written.isEmpty());
    EXPECT_FALSE(DeviceSendChecks::shared().logLines().filter("Stopped before Col.gpx").isEmpty());
    EXPECT_EQ(alerts.waiting(), 1);

    ASSERT_TRUE(press(alerts.current(), "Replace"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2; }, 5000));
    EXPECT_EQ(outcomes.at(1).written, QStringList{"Hut.gpx"});
    ASSERT_TRUE(asking("Lake.gpx", "Oregon 700"));
    ASSERT_TRUE(press(alerts.current(), "Keep Both"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 3; }, 5000));
    EXPECT_EQ(outcomes.at(2).written, QStringList{"Lake-1.gpx"});

    QFile col(etrex + QStringLiteral("/Garmin/GPX/Col.gpx"));
    ASSERT_TRUE(col.open(QIODevice::ReadOnly));
    EXPECT_EQ(col.readAll(), "<gpx/>");
    EXPECT_TRUE(QFileInfo::exists(oregon + QStringLiteral("/Garmin/GPX/Lake-1.gpx")));
    EXPECT_TRUE(section.model().texts().contains("        Lake-1"));
    EXPECT_FALSE(alerts.current());

    // A send under way holds its drive: an eject meanwhile is refused with a sentence that says
    // so, and the system is never asked. Once the send has ended the eject goes ahead.
    ASSERT_TRUE(sendFromRow(sidebar, itemRow(sidebar, *library.alps, *library.col), "GPSMAP 66i"));
    ASSERT_TRUE(asking("Col.gpx", "GPSMAP 66i"));
    QUuid drive;
    for (const GarminDevice &device : driveWatcher(devicesWindow)->connectedDevices()) {
        if (device.mountPath == garmin)
            drive = device.id;
    }
    ASSERT_FALSE(drive.isNull());
    QSignalSpy ejected(&section, &DevicesSection::ejectFinished);
    section.eject(drive, garmin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ejected.size() == 1; }, 5000));
    EXPECT_TRUE(library.ejector.asked.isEmpty());
    ASSERT_TRUE(press(alerts.current(), "Cancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 4; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return messageOf(alerts.current()) == "Couldn't eject|" + SidebarSend::stillSendingMessage(); },
        5000))
        << messageOf(alerts.current()).toStdString();
    alerts.current()->close();
    section.eject(drive, garmin);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ejected.size() == 2; }, 5000));
    EXPECT_EQ(library.ejector.asked, QStringList{garmin});
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.current(); }, 5000));
    alerts.current()->close();
}

// Two sends of one name to one drive, started together, run one after the other: the first writes
// its file without a question, and the second finds it there and asks, as it would have had it
// started later. Whatever the answer, the drive holds what the sends' verdicts say.
TEST(DevicesSection, TwoSendsOfOneNameAtOnceRunOneAfterTheOther)
{
    QTemporaryDir dir;
    DriveLibrary library;
    const QString garmin = makeGarmin(dir);
    const QString gpx = garmin + QStringLiteral("/Garmin/GPX/");
    DeviceSendChecks::shared().clear();
    test::DevicesWindow devicesWindow(library.context);
    ASSERT_TRUE(devicesWindow.show());
    SidebarView &sidebar = *devicesWindow.sidebar;
    DevicesSection &section = *devicesWindow.section;
    ASSERT_TRUE(plugIn(devicesWindow, library.source, {garmin}));
    QList<SidebarSend::Outcome> outcomes;
    QObject::connect(&section, &DevicesSection::sendFinished,
                     [&outcomes](const SidebarSend::Outcome &outcome) { outcomes << outcome; });
    SidebarAlertHost &alerts = sidebar.alerts();
    const auto fileHolds = [&gpx](const QString &name, const char *latitude) {
        QFile file(gpx + name);
        return file.open(QIODevice::ReadOnly) &&
               file.readAll().contains(QByteArray("lat=\"").append(latitude));
    };

    struct Case
    {
        const char *name;
        const char *answer;
        QStringList secondWrote;
        // Each file of the name on the drive afterwards, with the latitude of the waypoint it holds.
        QList<std::pair<QString, const char *>> files;
        QString verdict; // the results panel's line about the file the second send asked about
    };
    const Case cases[] = {
        {"Summit",
         "Replace",
         {"Summit.gpx"},
         {{"Summit.gpx", "47.25"}},
         QStringLiteral("\u2713 Summit.gpx \u2014 replaced, on device")},
        {"Pass",
         "Keep Both",
         {"Pass-1.gpx"},
         {{"Pass.gpx", "46.5"}, {"Pass-1.gpx", "47.25"}},
         QStringLiteral("\u2713 Pass-1.gpx \u2014 on device")},
        {"Tarn", "Cancel", {}, {{"Tarn.gpx", "46.5"}}, QStringLiteral("\u2713 Tarn.gpx \u2014 on device")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        const QString name = QString::fromLatin1(c.name);
        Waypoint *first = library.member(name);
        Waypoint *second = library.context.create<Waypoint>(name, 47.25, 9.5);
        library.alps->addWaypoint(second);
        outcomes.clear();

        ASSERT_TRUE(sendFromRow(sidebar, itemRow(sidebar, *library.alps, *first), "GPSMAP 66i"));
        ASSERT_TRUE(sendFromRow(sidebar, itemRow(sidebar, *library.alps, *second), "GPSMAP 66i"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 1; }, 5000))
            << "the first send never ended";
        EXPECT_EQ(outcomes.at(0).written, QStringList{name + u".gpx"});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return messageOf(alerts.current()) ==
                       name + u".gpx already exists on the device.|Sending to GPSMAP 66i.";
            },
            5000))
            << messageOf(alerts.current()).toStdString();
        EXPECT_TRUE(fileHolds(name + u".gpx", "46.5"));
        ASSERT_TRUE(press(alerts.current(), QString::fromLatin1(c.answer)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2; }, 5000))
            << "the second send never ended";

        EXPECT_EQ(outcomes.at(1).written, c.secondWrote);
        EXPECT_FALSE(outcomes.at(0).error || outcomes.at(1).error);
        QStringList names = QDir(gpx).entryList({name + u"*"}, QDir::Files | QDir::Hidden);
        QStringList expected;
        for (const auto &[file, latitude] : c.files) {
            expected << file;
            EXPECT_TRUE(fileHolds(file, latitude)) << file.toStdString();
        }
        names.sort();
        expected.sort();
        EXPECT_EQ(names, expected);
        ASSERT_TRUE(section.resultsPanel());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return section.resultsPanel()->lines().contains(c.verdict); }, 2000))
            << section.resultsPanel()->lines().join(u'\n').toStdString();
        EXPECT_FALSE(alerts.current());
    }
}

// The results panel of the real window over two drives that are both labelled GARMIN: a failed
// send and a good one again, a Replace, the second drive's own lines, a drive that goes, Close.
TEST(DevicesSection, TheResultsPanelTellsTheLatestSend)
{
    QTemporaryDir dir;
    DriveLibrary library;
    // The first drive's GPX "folder" is a file, so that its first send fails.
    const QString first = makeGarmin(dir, QStringLiteral("one/GARMIN"));
    const QString firstGPX = first + QStringLiteral("/Garmin/GPX");
    ASSERT_TRUE(QDir(firstGPX).removeRecursively());
    writeFile(firstGPX, "not a folder");
    const QString second = makeGarmin(dir, QStringLiteral("two/GARMIN"), QStringLiteral("eTrex 32x"));
    DeviceSendChecks::shared().clear();

    test::DevicesWindow devicesWindow(library.context);
    ASSERT_TRUE(devicesWindow.show());
    SidebarView &sidebar = *devicesWindow.sidebar;
    DevicesSection &section = *devicesWindow.section;
    ASSERT_TRUE(plugIn(devicesWindow, library.source, {first, second}));
    VolumeWatcher *watcher = driveWatcher(devicesWindow);
    DeviceSendResultsPanel *panel = section.resultsPanel();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());
    QSignalSpy sent(&section, &DevicesSection::sendFinished);
    const auto hut = [&] { return itemRow(sidebar, *library.alps, *library.hut); };
    const auto send = [&](const QString &model) {
        const qsizetype before = sent.size();
        return sendFromRow(sidebar, hut(), model) &&
               QTest::qWaitFor([&] { return sent.size() > before; }, 5000);
    };
    const QString failedLine = QStringLiteral(
        "\u26A0 Hut.gpx \u2014 not confirmed \u2014 try sending again (the GPX folder couldn't be created)");
    const QString onDevice = QStringLiteral("\u2713 Hut.gpx \u2014 on device");

    // The first drive's send fails: the panel warns in orange, the error alert says why.
    ASSERT_TRUE(send("GPSMAP 66i"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 2000));
    EXPECT_EQ(panel->titleText(), "Some files weren't confirmed");
    EXPECT_EQ(panel->lines(), QStringList{failedLine});
    EXPECT_EQ(panel->warningLines(), QStringList{failedLine});
    EXPECT_TRUE(panel->headings().isEmpty());
    ASSERT_TRUE(sidebar.alerts().current());
    EXPECT_EQ(sidebar.alerts().current()->windowTitle(), "Device error");
    sidebar.alerts().current()->reject();
    QTest::qWait(10);

    // The second drive, labelled GARMIN as well, keeps its own line under its own heading, each
    // named as its row is.
    ASSERT_TRUE(send("eTrex 32x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->lines().size() == 2; }, 2000));
    EXPECT_EQ(panel->lines(), (QStringList{failedLine, onDevice}));
    EXPECT_EQ(panel->headings(), (QStringList{"GPSMAP 66i", "eTrex 32x"}));
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        applyAppAppearance(appearance);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return AppColors::isDark(panel->palette()) == (appearance == AppAppearance::dark); },
            2000));
        QTest::qWait(50);
        panel->grab().save(appearance == AppAppearance::dark ? QStringLiteral("/tmp/send-results-dark.png")
                                                             : QStringLiteral("/tmp/send-results-light.png"));
    }
    applyAppAppearance(AppAppearance::light);

    // The first drive mended and sent to again: its failure gives way to the new verdict.
    ASSERT_TRUE(QFile::remove(firstGPX));
    ASSERT_TRUE(QDir().mkpath(firstGPX));
    ASSERT_TRUE(send("GPSMAP 66i"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->warningLines().isEmpty(); }, 2000));
    EXPECT_EQ(panel->titleText(), "Sent and checked");
    EXPECT_EQ(panel->lines(), (QStringList{onDevice, onDevice}));

    // Sent once more and replaced: one line for the file, which says so.
    ASSERT_TRUE(sendFromRow(sidebar, hut(), "GPSMAP 66i"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return messageOf(sidebar.alerts().current()).startsWith("Hut.gpx"); }, 5000));
    const qsizetype sentBefore = sent.size();
    ASSERT_TRUE(press(sidebar.alerts().current(), "Replace"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() > sentBefore; }, 5000));
    const QString replaced = QStringLiteral("\u2713 Hut.gpx \u2014 replaced, on device");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->lines().contains(replaced); }, 2000));
    EXPECT_EQ(panel->lines(), (QStringList{onDevice, replaced}));

    // The second drive goes at once: what was said about it stays until Close, under a heading
    // that says it is gone.
    const QStringList shown = panel->lines();
    library.source.unmount(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->connectedDevices().size() == 1; }, 5000));
    QTest::qWait(50);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->lines(), shown);
    EXPECT_EQ(panel->headings(), (QStringList{"eTrex 32x \u2014 not connected", "GPSMAP 66i"}));
    auto *close = panel->findChild<QAbstractButton *>(QStringLiteral("closeSendResults"));
    ASSERT_TRUE(close);
    close->click();
    QTest::qWait(10);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(DeviceSendChecks::shared().results().isEmpty());
}

// Whatever changes the free space while the maps sheet is open (a map written or removed) reaches
// the device row at once, and the tree is told to draw it again.
TEST(DevicesSection, TheFreeSpaceFollowsTheMapsSheet)
{
    QTemporaryDir dir;
    const QString garmin = makeGarmin(dir);
    Sidebar sidebar;
    auto free = std::make_shared<std::atomic<qint64>>(29'400'000);
    sidebar.section->model().freeSpace = [free](const QString &) {
        return std::optional<qint64>(free->load());
    };
    std::function<void()> mapsChanged;
    sidebar.section->onShowMaps = [&mapsChanged](const QString &, std::function<void()> changed) {
        mapsChanged = std::move(changed);
    };
    sidebar.source.mounted = {garmin};
    ASSERT_TRUE(sidebar.start());
    DevicesSectionModel &model = sidebar.section->model();
    ASSERT_TRUE(rowsRead(model));
    const QModelIndex device = sidebar.tree(model.findRow(RowKind::device));
    EXPECT_EQ(device.data(DevicesSectionModel::SecondLineRole).toString(), "29.4 MB free");

    sidebar.section->activate(model.findRow(RowKind::maps));
    ASSERT_TRUE(mapsChanged);
    QSignalSpy told(&sidebar.view->model(), &QAbstractItemModel::dataChanged);
    free->store(25'100'000);
    mapsChanged();
    ASSERT_TRUE(rowsRead(model));
    const QModelIndex after = sidebar.tree(model.findRow(RowKind::device));
    EXPECT_EQ(after.data(DevicesSectionModel::SecondLineRole).toString(), "25.1 MB free");
    bool repainted = false;
    for (const QList<QVariant> &change : std::as_const(told))
        repainted = repainted || change.at(0).toModelIndex() == after;
    EXPECT_TRUE(repainted) << "the tree was never told that the row changed";
}
