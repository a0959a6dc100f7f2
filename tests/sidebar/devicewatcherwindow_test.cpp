// The main window's volume watcher: made with the window, started when the window comes on
// screen, fed by the process's notice source.

#include "app/mainwindow.h"
#include "state/appstate.h"
#include "devices/volumewatcher.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "platform/volumenotices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace fq;

namespace {

class ScriptedVolumeSource : public VolumeNoticeSource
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

} // namespace

TEST(DeviceWatcherWindow, AGarminMountedBeforeStartUpIsListedAfterIt)
{
    QTemporaryDir dir;
    const QString garmin = dir.filePath(QStringLiteral("GARMIN"));
    ASSERT_TRUE(QDir().mkpath(garmin + QStringLiteral("/Garmin/GPX")));
    ASSERT_TRUE(
        QFile::copy(qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/devices/GarminDevice.xml"),
                    garmin + QStringLiteral("/Garmin/GarminDevice.xml")));
    ScriptedVolumeSource source;
    source.mounted = {garmin};
    VolumeNoticeSource::setShared(&source);

    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    {
        MainWindow window(FernquarryCommands::Hooks{}, container->mainContext());
        auto *watcher = qobject_cast<VolumeWatcher *>(window.appState()->deviceWatcher());
        ASSERT_TRUE(watcher);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The first scan may end while the window is being exposed, or only later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->connectedDevices().size() == 1; }, 5000));
        EXPECT_EQ(watcher->connectedDevices().at(0).modelName, "GPSMAP 66i");
        EXPECT_EQ(watcher->connectedDevices().at(0).mountPath, garmin);

        // A card plugged in later comes through the same source.
        const QString card = dir.filePath(QStringLiteral("CARD"));
        ASSERT_TRUE(QDir().mkpath(card + QStringLiteral("/Garmin")));
        ASSERT_TRUE(
            QFile::copy(qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/devices/GarminDevice.xml"),
                        card + QStringLiteral("/Garmin/GarminDevice.xml")));
        source.mount(card);
        EXPECT_TRUE(QTest::qWaitFor([&] { return watcher->connectedDevices().size() == 2; }, 5000));
    }
    VolumeNoticeSource::setShared(nullptr);
}
