#pragma once

// The words the reports use for this system's services, in one place: what a support reader sees
// for the operating system, the desktop's MTP services, a volume's device path and its disk facts.

#include <QString>
#include <QStringList>

namespace fq::diagnosticswords {

// Device log head.
inline QString systemLabel()
{
    return QStringLiteral("System: ");
}
inline QString mtpServicesLabel()
{
    return QStringLiteral("Desktop MTP services running: ");
}

// Volumes.
inline QString devicePathLabel()
{
    return QStringLiteral("Device path: ");
}
inline QString noDiskInformation()
{
    return QStringLiteral("Disk: no udev information");
}
inline QString fatFormatName()
{
    return QStringLiteral("FAT (vfat)");
}

// Sending.
inline QString offline()
{
    return QStringLiteral("Your computer is offline.");
}

// Processes of the desktop that claim MTP devices and cameras, by executable name as /proc
// gives it (at most 15 characters).
inline QStringList mtpServiceProcesses()
{
    return {QStringLiteral("gvfsd-mtp"),
            QStringLiteral("gvfsd-gphoto2"),
            QStringLiteral("gvfs-mtp-volume"),
            QStringLiteral("gvfs-gphoto2-vo"),
            QStringLiteral("kiod5"),
            QStringLiteral("kiod6"),
            QStringLiteral("kiod")};
}

// Other programs that talk to Garmins or MTP devices: the display name and the executable names
// that stand for it.
struct DeviceApp
{
    QString name;
    QStringList processes;
};
inline QList<DeviceApp> otherDeviceApps()
{
    return {
        {QStringLiteral("BaseCamp (Wine)"), {QStringLiteral("BaseCamp.exe")}},
        {QStringLiteral("Garmin Express (Wine)"),
         {QStringLiteral("Garmin Express"), QStringLiteral("GarminExpress.e")}},
        {QStringLiteral("gphoto2"), {QStringLiteral("gphoto2")}},
        {QStringLiteral("jmtpfs"), {QStringLiteral("jmtpfs")}},
        {QStringLiteral("go-mtpfs"), {QStringLiteral("go-mtpfs")}},
        {QStringLiteral("simple-mtpfs"), {QStringLiteral("simple-mtpfs")}},
        {QStringLiteral("mtp-detect"), {QStringLiteral("mtp-detect")}},
        {QStringLiteral("Shotwell"), {QStringLiteral("shotwell")}},
        {QStringLiteral("digiKam"), {QStringLiteral("digikam")}},
        {QStringLiteral("Rapid Photo Downloader"), {QStringLiteral("rapid-photo-dow")}},
        {QStringLiteral("QLandkarte / QMapShack"),
         {QStringLiteral("qmapshack"), QStringLiteral("qlandkartegt")}},
        {QStringLiteral("GPSBabel"), {QStringLiteral("gpsbabel")}},
    };
}

} // namespace fq::diagnosticswords
