// A desktop that runs UDisks2: the application hears of a Garmin drive from UDisks2's signals
// (the stand-in service on a private bus that this process takes as its system bus), checks the
// mount against the kernel's real table, shows the drive, and ejects it through UDisks2: the file
// system is unmounted and the drive powered off.
#include "journeys/testsupport/journey.h"

#include "common/fakeudisks.h"
#include "platform/mounttable.h"
#include "platform/volumenotices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QUuid>

using namespace fq;
using namespace fq::journey;

namespace {

class UDisksJourney : public Journey
{
protected:
    void SetUp() override
    {
        if (!Drives::real())
            GTEST_SKIP() << "this machine lets no test mount a file system ("
                         << Drives::whyNotReal().toStdString()
                         << "): UDisks2 would announce a drive the kernel does not have";
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon could not be started";
        // The application asks for the system bus when its first window opens: from then on it is
        // this private bus, where only the stand-in UDisks2 runs.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
        udisks = std::make_unique<test::FakeUDisks>(bus.connect(QStringLiteral("fake-udisks")));
        udisks->addDrive(QStringLiteral("garmin"), false, true, QString());
        // A name only this bus has, to tell it from any system bus the process met before.
        marker = QStringLiteral("com.fernquarry.tests.m") + QUuid::createUuid().toString(QUuid::Id128);
        ASSERT_TRUE(bus.connect(QStringLiteral("marker")).registerService(marker));
        Journey::SetUp();
    }

    // Whether the application's volume notices come from UDisks2 on the private bus: only when
    // this test is the first in its process to open the system bus (ctest runs each alone).
    QString whyNotOnThePrivateBus() const
    {
        if (!dynamic_cast<UDisksVolumeSource *>(&VolumeNoticeSource::shared()))
            return QStringLiteral("the process chose its volume notices before this test set its bus");
        const QDBusConnection system = QDBusConnection::systemBus();
        if (!system.isConnected() || !system.interface()->isServiceRegistered(marker))
            return QStringLiteral("the process's system bus is not the test's own");
        return {};
    }

    // Lays out a Garmin drive at `drive` and mounts it for real; its line in the kernel's table.
    std::optional<MountTableEntry> mountGarmin(const QString &drive)
    {
        EXPECT_TRUE(layOutGarmin(drive));
        EXPECT_TRUE(drives.mount(drive));
        const std::optional<QList<MountTableEntry>> table = readMountTable();
        EXPECT_TRUE(table && !table->isEmpty()) << "the kernel's mount table read as empty";
        std::optional<MountTableEntry> entry = table ? mountEntryAt(*table, drive) : std::nullopt;
        if (!entry)
            ADD_FAILURE() << "the drive is not in the kernel's mount table";
        return entry;
    }

    // The real service unmounts what it is asked to; so does the stand-in, for real.
    void unmountWhenAsked()
    {
        udisks->onUnmount = [this](const QString &, const QStringList &points) {
            for (const QString &point : points)
                drives.unmount(point);
        };
    }

    test::PrivateBus bus;
    std::unique_ptr<test::FakeUDisks> udisks;
    QString marker;
};

} // namespace

TEST_F(UDisksJourney, UDisksAnnouncesAGarminDriveAndEjectUnmountsAndPowersItOff)
{
    const QString notOurs = whyNotOnThePrivateBus();
    if (!notOurs.isEmpty())
        GTEST_SKIP() << notOurs.toStdString();

    step("the desktop mounts a Garmin drive and UDisks2 says so");
    const QString drive = homeRoot() + "/media/GARMIN";
    const std::optional<MountTableEntry> entry = mountGarmin(drive);
    ASSERT_TRUE(entry);
    udisks->addFilesystem(QStringLiteral("garminfs"), entry->source, QStringLiteral("garmin"), {});
    unmountWhenAsked();
    udisks->setMountPoints(QStringLiteral("garminfs"), {drive});

    step("the sidebar shows the drive");
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";
    screenshot("4-udisks-drive");

    step("Eject on the drive's menu asks UDisks2 to unmount it, then to power the drive off");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("GPSMAP 66i"), "Eject"));
    ASSERT_TRUE(waitFor([&] { return udisks->calls.contains("PowerOff garmin"); }))
        << "UDisks2 was asked: " << udisks->calls.join(", ").toStdString();
    EXPECT_EQ(udisks->calls, (QStringList{"Unmount garminfs", "PowerOff garmin"}));

    step("the drive is gone from the kernel's table and from the sidebar, with no error");
    EXPECT_TRUE(waitFor([&] { return !sidebarRow("GPSMAP 66i").isValid(); })) << "the row stayed";
    EXPECT_FALSE(mountedVolumePaths().contains(drive));
    EXPECT_EQ(shownDialog<QMessageBox>("deviceErrorAlert"), nullptr) << "the eject reported an error";
}

TEST_F(UDisksJourney, EjectingAPlainLoopMountSaysNothingWhenTheVolumeWent)
{
    const QString notOurs = whyNotOnThePrivateBus();
    if (!notOurs.isEmpty())
        GTEST_SKIP() << notOurs.toStdString();

    step("a Garmin image is mounted with a plain `mount -o loop`, on no drive UDisks2 knows");
    const QString drive = homeRoot() + "/media/GARMIN";
    const std::optional<MountTableEntry> entry = mountGarmin(drive);
    ASSERT_TRUE(entry);
    udisks->addFilesystem(QStringLiteral("loop7"), entry->source, QStringLiteral("/"), {});
    udisks->addInterface(QStringLiteral("loop7"), QString::fromLatin1(test::FakeUDisks::loopInterface));
    unmountWhenAsked();
    // The loop device detached itself with the unmount: UDisks2 no longer offers to detach it.
    udisks->failNext(QStringLiteral("loop7"), QStringLiteral("Delete"),
                     QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"));
    udisks->setMountPoints(QStringLiteral("loop7"), {drive});
    ASSERT_TRUE(waitFor([&] { return sidebarRow("GPSMAP 66i").isValid(); })) << "no row for the drive";

    step("Eject on its row unmounts it, and no alert says it failed");
    ASSERT_TRUE(clickMenuItem(openSidebarRowMenu("GPSMAP 66i"), "Eject"));
    ASSERT_TRUE(waitFor([&] { return udisks->calls.contains("Delete loop7"); }))
        << "UDisks2 was asked: " << udisks->calls.join(", ").toStdString();
    EXPECT_TRUE(waitFor([&] { return !sidebarRow("GPSMAP 66i").isValid(); })) << "the row stayed";
    EXPECT_FALSE(mountedVolumePaths().contains(drive));
    QTest::qWait(100);
    const QMessageBox *alert = shownDialog<QMessageBox>();
    EXPECT_EQ(alert, nullptr)
        << "an alert says: "
        << (alert ? alert->text() + " " + alert->informativeText() : QString()).toStdString();
}
