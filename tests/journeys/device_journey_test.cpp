// A Garmin drive plugged in while the window is open: its row comes up in the sidebar, and
// nothing on it is touched by being shown.
//
// Sending a list to it ("Send to <model>" on the list's row) is not wired to the send code in
// this build; its journey joins this one when that lands.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "app/state/appstate.h"
#include "devices/volumewatcher.h"
#include "sidebar/sidebarview.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QTest>

using namespace fq;
using namespace fq::journey;

TEST_F(Journey, PlugInAGarminDriveAndSeeItsRowInTheSidebar)
{
    step("a list is imported");
    ASSERT_TRUE(choose("File", "Import…"));
    ASSERT_TRUE(fillFileDialog(waitForFileDialog(), testData("journeys/outing.gpx")));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("outing").isValid(); }));

    step("a drive laid out as a Garmin is mounted");
    const QString drive = homeRoot() + "/media/GARMIN";
    ASSERT_TRUE(QDir().mkpath(drive + "/Garmin/GPX"));
    ASSERT_TRUE(QFile::copy(testData("devices/GarminDevice.xml"), drive + "/Garmin/GarminDevice.xml"));
    ASSERT_TRUE(QFile::copy(testData("devices/Contents.gpx"), drive + "/Garmin/GPX/Current.gpx"));
    QFile current(drive + "/Garmin/GPX/Current.gpx");
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    const QByteArray currentBefore = current.readAll();
    current.close();
    drives.mount(drive);

    step("the sidebar's Devices shows the drive by its model name");
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); }))
        << "no row for the drive under Devices";
    EXPECT_FALSE(sidebarRow("No device detected.").isValid());
    ASSERT_TRUE(clickSidebarRow("outing"));
    screenshot("4-drive");

    step("showing the drive left its files as they were");
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    EXPECT_EQ(current.readAll(), currentBefore) << "Current.gpx changed";
    EXPECT_EQ(QDir(drive + "/Garmin/GPX").entryList(QDir::Files), QStringList{"Current.gpx"});

    step("unmounting takes the row away");
    drives.unmount(drive);
    EXPECT_TRUE(waitFor([&] { return !sidebarRow("GPSMAP 66i").isValid(); })) << "the row stayed";
}
