// The sidebar's "Devices": rows from the volume watcher, the empty state with its help sheet, and
// a device row's eject in the real main window.

#include "app/mainwindow.h"
#include "app/state/appstate.h"
#include "devices/volumewatcher.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "platform/diskejectclient.h"
#include "platform/volumenotices.h"
#include "sidebar/devicessection.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"

#include <QCoroTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace fq;

namespace {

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

QString data(const QString &name)
{
    return qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/devices/") + name;
}

// A folder shaped as a Garmin: GarminDevice.xml, one GPX file with routes, a track and
// waypoints, and two activities.
QString makeGarmin(const QTemporaryDir &dir)
{
    const QString root = dir.filePath(QStringLiteral("GARMIN"));
    QDir().mkpath(root + QStringLiteral("/Garmin/GPX"));
    QDir().mkpath(root + QStringLiteral("/Garmin/Activity"));
    QFile::copy(data(QStringLiteral("GarminDevice.xml")), root + QStringLiteral("/Garmin/GarminDevice.xml"));
    QFile::copy(data(QStringLiteral("Contents.gpx")), root + QStringLiteral("/Garmin/GPX/Contents.gpx"));
    for (const char *name : {"2024-05-01-10-00-00.fit", "2024-05-02-10-00-00.fit"}) {
        QFile file(root + QStringLiteral("/Garmin/Activity/") + QString::fromLatin1(name));
        file.open(QIODevice::WriteOnly);
    }
    return root;
}

struct SourceScope
{
    explicit SourceScope(VolumeNoticeSource *source) { VolumeNoticeSource::setShared(source); }
    ~SourceScope() { VolumeNoticeSource::setShared(nullptr); }
};

} // namespace

TEST(DevicesSection, RowsOfADrive)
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
    const QStringList texts = model.texts();
    ASSERT_GE(texts.size(), 8);
    EXPECT_EQ(texts.at(0), "GPSMAP 66i");
    EXPECT_TRUE(texts.at(1).trimmed().endsWith(" free"));
    EXPECT_EQ(texts.at(2).trimmed(), "Maps…");
    EXPECT_EQ(texts.at(3).trimmed(), "Routes (2)");
    EXPECT_TRUE(texts.contains("    Tracks (1)"));
    EXPECT_TRUE(texts.contains("    Waypoints (3)"));
    EXPECT_TRUE(texts.contains("    Files (1)"));
    EXPECT_TRUE(texts.contains("        Contents"));
    EXPECT_EQ(texts.at(texts.size() - 3), "    Activities (2)");
    // Newest activity first.
    EXPECT_EQ(texts.last(), "        2024-05-01-10-00-00");
    EXPECT_EQ(
        model.index(model.findRow(DevicesSectionModel::RowKind::file)).data(DevicesSectionModel::FileRole),
        QVariant(QString(garmin + QStringLiteral("/Garmin/GPX/Contents.gpx"))));
}

TEST(DevicesSection, InTheMainWindow)
{
    QTemporaryDir dir;
    ScriptedSource source;
    SourceScope scope(&source);
    BusyEjectClient ejector;
    DiskEjectClient::setShared(&ejector);
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    {
        MainWindow window(FernquarryCommands::Hooks{}, container->mainContext());
        window.resize(1280, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto *sidebar = window.findChild<SidebarView *>();
        ASSERT_TRUE(sidebar);
        auto *section = sidebar->findChild<DevicesSection *>();
        ASSERT_TRUE(section);
        SidebarTreeModel &tree = sidebar->model();
        const QModelIndex devices = tree.devicesSectionIndex();
        ASSERT_EQ(tree.rowCount(devices), 2);
        EXPECT_EQ(tree.index(0, 0, devices).data().toString(), "No device detected.");
        sidebar->tree()->expand(devices);
        QTest::qWait(50);
        sidebar->grab().save(QStringLiteral("/tmp/drives-devices-empty.png"));

        // The help link opens the help sheet; Done closes it.
        section->activate(1);
        ASSERT_TRUE(section->helpSheet());
        EXPECT_EQ(section->helpSheet()->width(), 400);
        QTest::qWait(50);
        section->helpSheet()->grab().save(QStringLiteral("/tmp/drives-devices-help.png"));
        QPushButton *done = nullptr;
        for (QPushButton *button : section->helpSheet()->findChildren<QPushButton *>())
            done = button->text() == u"Done" ? button : done;
        ASSERT_TRUE(done);
        done->click();
        QTest::qWait(20);
        EXPECT_FALSE(section->helpSheet() && section->helpSheet()->isVisible());

        // A Garmin comes in: its row appears.
        const QString garmin = makeGarmin(dir);
        auto *watcher = qobject_cast<VolumeWatcher *>(window.appState()->deviceWatcher());
        ASSERT_TRUE(watcher);
        QSignalSpy idle(watcher, &VolumeWatcher::becameIdle);
        source.mount(garmin);
        ASSERT_TRUE(idle.wait(5000));
        EXPECT_EQ(tree.index(0, 0, devices).data().toString(), "GPSMAP 66i");
        QTest::qWait(50);
        sidebar->grab().save(QStringLiteral("/tmp/drives-devices-garmin.png"));

        // A file row previews its file.
        section->activate(section->model().findRow(DevicesSectionModel::RowKind::file));
        EXPECT_EQ(window.appState()->selectedDeviceFileURL(),
                  QUrl::fromLocalFile(garmin + QStringLiteral("/Garmin/GPX/Contents.gpx")));
        ASSERT_TRUE(window.appState()->devicePreviewDocument());
        EXPECT_EQ(window.appState()->devicePreviewDocument()->routes.size(), 2);

        // The eject is refused: "Couldn't eject" with the ejector's sentence; the row stays.
        const QUuid id = watcher->connectedDevices().at(0).id;
        QSignalSpy finished(section, &DevicesSection::ejectFinished);
        section->eject(id, garmin);
        EXPECT_TRUE(section->isEjecting(id));
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_FALSE(section->isEjecting(id));
        EXPECT_EQ(ejector.asked, QStringList{garmin});
        ASSERT_TRUE(section->alert());
        EXPECT_EQ(section->alert()->text(), "Couldn't eject");
        EXPECT_TRUE(section->alert()->informativeText().startsWith("The device can't be ejected"));
        EXPECT_EQ(watcher->connectedDevices().size(), 1);
        section->alert()->close();
    }
    DiskEjectClient::setShared(nullptr);
}
