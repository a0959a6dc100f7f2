#include "devices/drivereport.h"

#include "devices/devicefilesystem.h"
#include "devices/garmindevice.h"
#include "devices/volumewatcher.h"
#include "platform/mounttable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace fq {

const QSet<QString> &driveReportListedExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("img"),  QStringLiteral("gma"), QStringLiteral("xml"),
        QStringLiteral("json"), QStringLiteral("unl"), QStringLiteral("bin"),
        QStringLiteral("sum"),  QStringLiteral("jcv"), QStringLiteral("part")};
    return extensions;
}

std::optional<QString> hideUnitIDs(const QByteArray &deviceXML)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(deviceXML);
    if (decoder.hasError())
        return std::nullopt;
    static const QRegularExpression unitID(QStringLiteral("<Id>[^<]*</Id>"));
    QString hidden = text;
    hidden.replace(unitID, QStringLiteral("<Id>(hidden)</Id>"));
    return hidden;
}

QStringList driveReportListing(const QString &folder, int depth, const QString &indent,
                               const DeviceFileSystem &fs)
{
    QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return {indent + QStringLiteral("(can't read)")};
    QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.fileName().toLower() < b.fileName().toLower();
    });

    struct Group
    {
        qint64 count = 0;
        quint64 bytes = 0;
    };
    QMap<QString, Group> groups;
    QStringList lines;
    for (const QFileInfo &entry : std::as_const(entries)) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.'))
            continue;
        if (entry.isDir()) {
            lines.append(indent + name + u'/');
            if (depth > 1)
                lines += driveReportListing(entry.filePath(), depth - 1, indent + QStringLiteral("  "), fs);
            continue;
        }
        const QString extension = entry.suffix().toLower();
        const quint64 size = fs.fileSize(entry.filePath()).value_or(0);
        if (driveReportListedExtensions().contains(extension)) {
            lines.append(indent + name + QStringLiteral("  ") + QString::number(size) +
                         QStringLiteral(" bytes"));
            continue;
        }
        Group &group = groups[extension.isEmpty() ? QStringLiteral("(no extension)") : u'.' + extension];
        group.count += 1;
        group.bytes += size;
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        lines.append(indent + QString::number(it->count) + u' ' + it.key() + QStringLiteral(" file") +
                     (it->count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(", ") +
                     QString::number(it->bytes) + QStringLiteral(" bytes (names not included)"));
    }
    return lines;
}

QStringList garminVolumeListing(const QString &root, const DeviceFileSystem &fs)
{
    QStringList lines = driveReportListing(root, 1, QString(), fs);
    for (const QString &folder : {QStringLiteral("Garmin"), QStringLiteral("Map")}) {
        if (!QFileInfo(root + u'/' + folder).isDir())
            continue;
        lines.append(folder + u'/');
        lines += driveReportListing(root + u'/' + folder, 2, QStringLiteral("  "), fs);
    }
    return lines;
}

DriveReportVolume driveReportVolume(const QString &root, const std::optional<USBTrace> &trace,
                                    std::optional<qint64> totalBytes, const DeviceFileSystem &fs)
{
    DriveReportVolume volume;
    volume.format = fs.storageFormat(root);
    volume.freeBytes = fs.availableCapacity(root);
    volume.removable = fs.isRemovableVolume(root);
    volume.trace = trace;
    volume.totalBytes = totalBytes;

    QFile file(root + QStringLiteral("/Garmin/GarminDevice.xml"));
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return volume;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return volume;
    volume.name = fs.volumeName(root);
    volume.deviceXML = hideUnitIDs(bytes);
    const GarminDeviceXML xml = GarminDeviceXMLParser::parse(bytes);
    volume.model = xml.modelName;
    volume.mapSupport = DeviceCapabilities::mapSupport(xml.modelName);
    volume.listing = garminVolumeListing(root, fs);
    volume.isGarmin = true;
    return volume;
}

MountedDriveVolumes collectDriveReportVolumes(const QList<GarminDevice> &drives, const DriveReportSources &sources)
{
    MountedDriveVolumes result;
    QStringList mounted = sources.mountedVolumes;
    if (mounted.isEmpty()) {
        const QString tablePath =
            sources.mountTablePath.isEmpty() ? QString::fromLatin1(systemMountTablePath) : sources.mountTablePath;
        int error = 0;
        const std::optional<QList<MountTableEntry>> entries = readMountTable(tablePath, &error);
        if (!entries) {
            result.tableTrouble = QStringLiteral("The mount table %1 could not be read (%2).")
                                      .arg(tablePath, QString::fromLocal8Bit(std::strerror(error)));
            return result;
        }
        for (const MountTableEntry &entry : volumeMounts(*entries))
            mounted.append(entry.mountPoint);
    }
    LocalFileSystem localFileSystem;
    const DeviceFileSystem &fs = sources.fs ? *sources.fs : localFileSystem;

    QList<SDCardAssociation::Device> devices;
    for (const GarminDevice &drive : drives)
        devices.append({drive.id, sources.traces.usbKeyForVolume(drive.mountPath)});
    const QStringList cardList = VolumeWatcher::findCardVolumes(mounted, fs);
    const QSet<QString> cards(cardList.begin(), cardList.end());

    QList<DriveReportVolume> &records = result.volumes;
    for (const QString &root : mounted) {
        const std::optional<USBTrace> trace = sources.traces.trace(root);
        std::optional<qint64> total;
        if (sources.totalBytes) {
            total = sources.totalBytes(root);
        } else {
            const QStorageInfo info(root);
            if (info.isValid() && info.bytesTotal() >= 0)
                total = info.bytesTotal();
        }
        DriveReportVolume record = driveReportVolume(root, trace, total, fs);
        if (cards.contains(root)) {
            const SDCardOwner owner =
                SDCardAssociation::owner({root, trace ? trace->usbKey : std::nullopt}, devices);
            record.cardOwner = sdCardOwnerDescription(owner, drives);
        }
        records.append(record);
    }
    return result;
}

} // namespace fq
