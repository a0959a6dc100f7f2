// The MTP watcher in the main window: it opens its USB source and arms both notices when the
// content first shows, scans at once, and answers a USB event with a scan.

#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "library/librarystore.h"
#include "mtp/testsupport/watchertesting.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Stands in for the USB source: it reports success each time and records the calls, and plugIn()
// plays the part of a device being connected.
class RecordingUSBSource : public USBEventSource
{
public:
    QStringList armed;
    int opens = 0;
    bool open() override
    {
        ++opens;
        return true;
    }
    bool arm(const QString &type) override
    {
        armed << type;
        return true;
    }
    void plugIn() { Q_EMIT usbEvent(); }
};

} // namespace

TEST(MTPWatcherInWindow, StartsWhenContentShowsAndScansOnUSBEvents)
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    MainWindow window(FernquarryCommands::Hooks{}, container->mainContext());
    auto source = std::make_unique<RecordingUSBSource>();
    // The watcher takes ownership below, so the plain pointer is kept first to read the records
    // and send events. It is valid while the watcher lives.
    RecordingUSBSource *events = source.get();
    FakeClock clock;
    USBMTPDeviceWatcher watcher(std::move(source));
    PersistentMTPSessions sessions;
    int scans = 0;
    // Waits run on the fake clock, so they pass when the test advances it.
    watcher.sleeper = clock.sleeper();
    watcher.keptSessions = &sessions;
    watcher.usbScan = [&] {
        ++scans;
        return QList<USBDeviceSummary>{};
    };
    watcher.findCandidates = [](const QList<USBDeviceSummary> &) { return QList<USBGarminCandidate>{}; };
    window.appState()->setMTPWatcher(&watcher);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(events->opens, 1);
    EXPECT_EQ(events->armed, (QStringList{"IOServiceFirstMatch", "IOServiceTerminate"}));
    // Waiting for the scan to end as well keeps the later USB event from falling into a scan still
    // under way.
    ASSERT_TRUE(pumpUntil([&] { return scans == 1 && !watcher.isScanning(); }));
    EXPECT_EQ(watcher.lastNameReadTrace(), QStringList{"GPX names: no MTP device to read"});

    // Showing the window again must not open the source a second time.
    window.hide();
    window.show();
    EXPECT_EQ(events->opens, 1);

    events->plugIn();
    clock.advance(1.5);
    ASSERT_TRUE(pumpUntil([&] { return scans == 2; }));
    // Locals are destroyed in reverse order, the watcher before the window, so the state has to
    // let go of it first.
    window.appState()->setMTPWatcher(nullptr);
}
