#include "mtp/mtpprobe.h"

#include "devices/garmindevice.h"
#include "devices/usbdisplayname.h"
#include "mtp/mtpinterface.h"
#include "platform/usbholder.h"

namespace fq {

QString mtpDeviceDisplayName(const MTPDevice &device)
{
    return usbGarminCandidateDisplayName(device.xmlModel, device.info.model, device.candidate);
}

MTPProbeResult MTPProbeResult::failure(const USBGarminCandidate &candidate, const MTPError &error,
                                       QStringList steps)
{
    steps << "Error: " + error.plainDescription();
    return MTPProbeResult{candidate, std::nullopt, error, steps};
}

QStringList mtpGPXFolderCandidates()
{
    return {QStringLiteral("Garmin/NewFiles"), QStringLiteral("Garmin/GPX")};
}

QStringList mtpFITFolders()
{
    return {QStringLiteral("Garmin/Activity"), QStringLiteral("Garmin/Courses")};
}

QStringList normalisedMTPPathParts(const QString &path)
{
    qsizetype start = 0, end = path.size();
    auto trimmed = [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char(' ') || c == QLatin1Char('\\');
    };
    while (start < end && trimmed(path[start]))
        ++start;
    while (end > start && trimmed(path[end - 1]))
        --end;
    QString middle = path.mid(start, end - start);
    middle.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return middle.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString normaliseMTPPath(const QString &path)
{
    return normalisedMTPPathParts(path).join(QLatin1Char('/'));
}

bool isListableMTPFileName(const QString &name)
{
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('~')))
        return false;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = (dot > 0 ? name.left(dot) : name).toLower();
    return base != QLatin1String("temp") && !base.startsWith(QLatin1String("temp_"));
}

static MTPError asMTPError(std::exception_ptr error, MTPError::Kind wrapAs)
{
    try {
        std::rethrow_exception(error);
    } catch (const MTPError &e) {
        return e;
    } catch (...) {
        const QString text = describeMTPFailure(std::current_exception());
        return wrapAs == MTPError::Kind::openFailed ? MTPError::openFailed(text)
                                                    : MTPError::protocolError(text);
    }
}

MTPProbeResult probeMTPDevice(const USBGarminCandidate &candidate, const MTPPipeOpener &opener,
                              PersistentMTPSession *kept, const QString &procRoot)
{
    QStringList steps;
    for (const auto &i : candidate.interfaces)
        steps << "Interface " + QString::number(i.number) + " \"" + i.name +
                     "\": " + classifyMTPInterface(i).reason;
    if (candidate.msOSNote)
        steps << *candidate.msOSNote;
    const auto interface = mtpInterface(candidate);
    if (!interface) {
        steps << QStringLiteral("No MTP interface found");
        return MTPProbeResult::failure(candidate, MTPError::noMTPInterface(), steps);
    }
    const QString described = QString::number(interface->number) + " (" + interface->name + ")";

    if (kept) {
        steps << "Using the kept-open session on interface " + described;
        try {
            return kept->withSession(10.0, [&](MTPSession &s) { return readMTPDevice(s, candidate, steps); });
        } catch (...) {
            return MTPProbeResult::failure(
                candidate, asMTPError(std::current_exception(), MTPError::Kind::protocolError), steps);
        }
    }

    steps << "Opening interface " + described;
    std::shared_ptr<MTPPipe> pipe;
    try {
        pipe = openMTPPipe(opener, *interface);
    } catch (...) {
        const MTPError error = asMTPError(std::current_exception(), MTPError::Kind::openFailed);
        if (error.kind() == MTPError::Kind::deviceInUse) {
            const quint64 device = candidate.registryID;
            if (const auto holder =
                    findUSBDeviceHolder(usbBusNumber(device), usbDeviceAddress(device), procRoot))
                steps << "Held by " + holder->command + " (pid " + QString::number(holder->pid) + ")";
        }
        return MTPProbeResult::failure(candidate, error, steps);
    }

    MTPSession session(pipe, 10.0);
    MTPProbeResult result;
    try {
        const MTPDeviceInfo info = session.getDeviceInfo();
        steps << "Device info read: " + info.manufacturer + " " + info.model + " " + info.deviceVersion;
        session.openSession();
        steps << QStringLiteral("Session opened");
        result = readStoragesAndFiles(candidate, info, session, steps);
    } catch (...) {
        result = MTPProbeResult::failure(
            candidate, asMTPError(std::current_exception(), MTPError::Kind::protocolError), steps);
    }
    session.close();
    return result;
}

MTPProbeResult readMTPDevice(MTPSession &session, const USBGarminCandidate &candidate, QStringList steps)
{
    const MTPDeviceInfo info = session.getDeviceInfo();
    steps << "Device info read: " + info.manufacturer + " " + info.model + " " + info.deviceVersion;
    return readStoragesAndFiles(candidate, info, session, steps);
}

static QString hex8(quint32 v)
{
    return "0x" + QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

MTPProbeResult readStoragesAndFiles(const USBGarminCandidate &candidate, const MTPDeviceInfo &info,
                                    MTPSession &session, QStringList steps)
{
    const QList<quint32> ids = session.getStorageIDs();
    QStringList shown;
    for (quint32 id : ids)
        shown << hex8(id);
    steps << "Storage IDs: " + shown.join(QStringLiteral(", "));
    QList<MTPStorageInfo> storages;
    for (quint32 id : ids) {
        try {
            storages << session.getStorageInfo(id);
        } catch (...) {
            steps << "Storage " + hex8(id) + " unreadable: " + describeMTPFailure(std::current_exception());
        }
    }
    MTPDevice device;
    device.candidate = candidate;
    device.info = info;
    device.storages = storages;
    try {
        const MTPListing listing = listMTPDeviceFiles(session, storages, steps);
        device.gpxFolder = listing.gpxFolder;
        device.gpxStorage = listing.gpxStorage;
        device.xmlModel = listing.xmlModel;
        device.files = listing.files;
    } catch (...) {
        const MTPError error = asMTPError(std::current_exception(), MTPError::Kind::protocolError);
        steps << "Listing failed: " + error.plainDescription();
        device.listingError = error;
    }
    return MTPProbeResult{candidate, device, std::nullopt, steps};
}

std::optional<MTPObjectInfo> findMTPObject(MTPSession &session, quint32 storageID, const QString &path)
{
    const QStringList parts = normalisedMTPPathParts(path);
    if (parts.isEmpty())
        return std::nullopt;
    quint32 parent = mtpRootHandle;
    std::optional<MTPObjectInfo> match;
    for (const QString &part : parts) {
        match.reset();
        for (quint32 handle : session.getObjectHandles(storageID, parent)) {
            MTPObjectInfo info = session.getObjectInfo(handle);
            if (info.filename.compare(part, Qt::CaseInsensitive) == 0) {
                match = info;
                break;
            }
        }
        if (!match)
            return std::nullopt;
        parent = match->handle;
    }
    return match;
}

static QList<MTPFileEntry> listChildren(MTPSession &session, quint32 storageID, quint32 folder,
                                        const QString &folderPath, const QString &extension)
{
    QList<MTPFileEntry> entries;
    const QString ending = "." + extension.toLower();
    for (quint32 handle : session.getObjectHandles(storageID, folder)) {
        const MTPObjectInfo info = session.getObjectInfo(handle);
        if (info.isFolder() || !info.filename.toLower().endsWith(ending) ||
            !isListableMTPFileName(info.filename))
            continue;
        entries << MTPFileEntry{storageID, handle, info.filename, info.size, folderPath, std::nullopt};
    }
    return entries;
}

std::optional<QList<MTPFileEntry>> listMTPFolder(MTPSession &session, quint32 storageID,
                                                 const QString &folderPath, const QString &extension)
{
    const auto folder = findMTPObject(session, storageID, folderPath);
    if (!folder || !folder->isFolder())
        return std::nullopt;
    return listChildren(session, storageID, folder->handle, folderPath, extension);
}

// GarminDevice.xml is a few kilobytes; anything far larger is not one.
static constexpr qint64 garminDeviceXMLLimit = 4 * 1024 * 1024;

MTPListing listMTPDeviceFiles(MTPSession &session, const QList<MTPStorageInfo> &storages, QStringList &steps)
{
    MTPListing listing;
    std::optional<QString> xmlPath;
    for (const auto &storage : storages) {
        const auto xml = findMTPObject(session, storage.id, QStringLiteral("Garmin/GarminDevice.xml"));
        if (!xml)
            continue;
        // Read no more than the listing says the file holds.
        const qint64 limit = xml->size == mtpUnknownSize ? garminDeviceXMLLimit
                                                         : std::min<qint64>(xml->size, garminDeviceXMLLimit);
        // Read as a drive's GarminDevice.xml is, so both kinds of Garmin name the same model.
        const GarminDeviceXML summary = GarminDeviceXMLParser::parse(session.getObjectBytes(xml->handle, limit));
        steps << "GarminDevice.xml found: model " + summary.modelName + ", GPX folder " + summary.gpxPath;
        listing.xmlModel = summary.modelName;
        xmlPath = summary.gpxPath;
        break;
    }
    if (!listing.xmlModel)
        steps << QStringLiteral("GarminDevice.xml not found");

    QStringList candidates;
    const QStringList builtIn = mtpGPXFolderCandidates();
    QStringList all;
    if (xmlPath)
        all << normaliseMTPPath(*xmlPath);
    all << builtIn;
    for (const QString &c : all) {
        bool seen = false;
        for (const QString &earlier : std::as_const(candidates))
            seen = seen || earlier.compare(c, Qt::CaseInsensitive) == 0;
        if (!seen && !c.isEmpty())
            candidates << c;
    }

    bool found = false;
    for (const auto &storage : storages) {
        for (const QString &folderPath : std::as_const(candidates)) {
            const auto folder = findMTPObject(session, storage.id, folderPath);
            if (!folder || !folder->isFolder())
                continue;
            listing.files << listChildren(session, storage.id, folder->handle, folderPath,
                                          QStringLiteral("gpx"));
            if (!found) {
                found = true;
                listing.gpxFolder = folderPath;
                listing.gpxStorage = storage.id;
            }
        }
        if (const auto current = listMTPFolder(session, storage.id, QStringLiteral("Garmin/GPX/Current"),
                                               QStringLiteral("gpx")))
            for (const auto &entry : *current)
                if (entry.filename.toLower() == QLatin1String("current.gpx"))
                    listing.files << entry;
        for (const QString &folderPath : mtpFITFolders()) {
            const auto folder = findMTPObject(session, storage.id, folderPath);
            if (folder && folder->isFolder())
                listing.files << listChildren(session, storage.id, folder->handle, folderPath,
                                              QStringLiteral("fit"));
        }
    }
    if (!found) {
        const QString fromXML = xmlPath ? normaliseMTPPath(*xmlPath) : QString();
        listing.gpxFolder = !fromXML.isEmpty() ? fromXML : QStringLiteral("Garmin/NewFiles");
        listing.gpxStorage.reset();
    }
    int fit = 0;
    for (const auto &f : std::as_const(listing.files))
        fit += f.filename.toLower().endsWith(QLatin1String(".fit")) ? 1 : 0;
    steps << "GPX folder: " + listing.gpxFolder + "; " + QString::number(listing.files.size() - fit) +
                 " GPX, " + QString::number(fit) + " FIT";
    return listing;
}

MTPFolderLocation findGPXFolder(const QString &path, const QList<MTPStorageInfo> &storages,
                                std::optional<quint32> preferredStorage, MTPSession &session)
{
    if (storages.isEmpty())
        throw MTPError::protocolError(QStringLiteral("The device reported no storage"));
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        throw MTPError::protocolError(QStringLiteral("No GPX folder to send to"));

    std::optional<quint32> storage;
    if (preferredStorage)
        for (const auto &s : storages)
            if (s.id == *preferredStorage)
                storage = s.id;
    if (!storage)
        for (const auto &s : storages)
            if (findMTPObject(session, s.id, QStringLiteral("Garmin"))) {
                storage = s.id;
                break;
            }
    if (!storage)
        storage = storages.first().id;

    quint32 parent = mtpRootHandle;
    for (const QString &piece : pieces) {
        std::optional<MTPObjectInfo> match;
        for (quint32 handle : session.getObjectHandles(*storage, parent)) {
            MTPObjectInfo info = session.getObjectInfo(handle);
            if (info.filename.compare(piece, Qt::CaseInsensitive) == 0) {
                match = info;
                break;
            }
        }
        if (match) {
            if (!match->isFolder())
                throw MTPError::protocolError(piece + " is a file, not a folder");
            parent = match->handle;
        } else {
            parent = session.sendObjectInfo(*storage, parent, piece, 0, true);
        }
    }
    return {*storage, parent, path};
}

} // namespace fq
