/*
 * Turns a mounted volume into a GarminDevice record and gives the lookups made on such records. A
 * volume with Garmin/GarminDevice.xml goes through fromVolume, which parses that file; a removable
 * FAT or exFAT volume with a Garmin folder and nothing of that name goes through cardFromVolume,
 * so the two don't claim the same volume. Both settle the GPX folder first, accept it only inside
 * the volume, and then list files and read identities from it. A card's record may name a GPX
 * folder that does not exist yet, so ensureCardGPXFolder has to run before something is written
 * there.
 */
#include "devices/garmindevice.h"

#include "platform/logcategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>

namespace fq {

namespace {

// Same text as the default in GarminDeviceXML, so a file without a Path takes the normal branch in
// fromVolume and logs no warning.
const QString defaultGPXPath = QStringLiteral("Garmin/GPX");

// The files directly in `folder` whose lower-cased extension is `extension`; no hidden ones.
QStringList listFiles(const QString &folder, QStringView extension)
{
    QStringList files;
    QDir dir(folder);
    // A missing folder gives an empty list, which listFITFiles relies on when a volume lacks
    // Activity or Courses.
    if (!dir.exists())
        return files;
    const QStringList names = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : names) {
        // The name itself is tested because a leading dot does not mark a file as hidden on every
        // platform.
        if (name.startsWith(u'.'))
            continue;
        // Only the part after the last dot counts: "Trip.GPX" matches "gpx", "trip.gpx.part" does
        // not. The caller must pass the extension in lower case.
        if (QFileInfo(name).suffix().toLower() == extension)
            files.append(dir.filePath(name));
    }
    return files;
}

// Plain comparison of the last path components, character by character.
bool byFileName(const QString &a, const QString &b)
{
    // Without a slash lastIndexOf gives -1, so the whole string is compared. Case matters: "B.gpx"
    // sorts before "a.gpx".
    return QStringView(a).mid(a.lastIndexOf(u'/') + 1) < QStringView(b).mid(b.lastIndexOf(u'/') + 1);
}

// Whether `path`, followed through any links of the part that exists, stays inside `root`.
bool staysInside(const QString &root, const QString &path)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return false;
    // A path that does not exist has no canonical form, so the loop climbs to the nearest ancestor
    // that does. With only /media/G/Garmin present, /media/G/Garmin/GPX is judged by
    // /media/G/Garmin.
    QString existing = path;
    while (!QFileInfo::exists(existing)) {
        // At the top of the path the parent equals the path itself; without this test the loop
        // would not end.
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            return false;
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    // The added slash keeps /media/GARMIN2 from passing as part of /media/GARMIN. A root of "/"
    // would become "//" and match nothing, hence its own test.
    return canonical == canonicalRoot || canonical.startsWith(canonicalRoot + u'/') || canonicalRoot == u"/";
}

// Has to see the path as written, before joined cleans it, because cleaning resolves the ".."
// components away. Whole components are compared, so "a..b" passes, while "Garmin/../GPX" is
// refused even though it would end inside the volume.
bool climbsOut(const QString &relative)
{
    if (relative.startsWith(u'/') || relative.startsWith(u'\\'))
        return true;
    const QStringList components = relative.split(u'/');
    return std::any_of(components.begin(), components.end(), [](const QString &c) { return c == u".."; });
}

QString joined(const QString &root, const QString &relative)
{
    return QDir::cleanPath(root + u'/' + relative);
}

} // namespace

QString rawValue(DeviceTransportKind kind)
{
    return kind == DeviceTransportKind::massStorage ? QStringLiteral("USB drive") : QStringLiteral("MTP");
}

// Must mirror the strings in rawValue. The match is exact, and an unknown text gives nothing
// instead of a default kind.
std::optional<DeviceTransportKind> deviceTransportKindFromRawValue(const QString &raw)
{
    if (raw == u"USB drive")
        return DeviceTransportKind::massStorage;
    if (raw == u"MTP")
        return DeviceTransportKind::mtp;
    return std::nullopt;
}

GarminDeviceXML GarminDeviceXMLParser::parse(const QByteArray &bytes)
{
    std::optional<QString> modelName;
    std::optional<QString> gpxPath;
    std::optional<QString> unitID;
    QStringList stack;
    QString characters;
    bool inPath = false;

    QXmlStreamReader reader(bytes);
    // With namespaces off, an undeclared prefix is no error and names keep their prefix, so
    // "x:Path" is not taken for "Path".
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid)
            break;
        if (token == QXmlStreamReader::StartElement) {
            const QString name = reader.qualifiedName().toString();
            stack.append(name);
            // Text is dropped at every opening and closing tag, so an element's value is what
            // stands directly before its closing tag: <Path>a<b/>c</Path> yields "c".
            characters.clear();
            if (name == u"Path")
                inPath = true;
        } else if (token == QXmlStreamReader::Characters) {
            // One text can arrive in several tokens, for example around a CDATA section, so the
            // pieces are appended.
            characters += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            const QString name = reader.qualifiedName().toString();
            const QString text = characters.trimmed();
            if (name == u"Description" || name == u"DisplayName") {
                if (!modelName && !text.isEmpty())
                    modelName = text;
            } else if (name == u"Id") {
                // The element being closed is still last on the stack, so its parent is one before
                // it: for <Device><Id> the stack ends in Device, Id. This is why the stack is
                // popped only after these tests.
                const bool underDevice = stack.size() >= 2 && stack.at(stack.size() - 2) == u"Device";
                if (!unitID && underDevice && !text.isEmpty())
                    unitID = text;
            } else if (name == u"Path") {
                if (inPath && !gpxPath && !text.isEmpty())
                    gpxPath = text;
            }
            if (name == u"Path")
                inPath = false;
            if (!stack.isEmpty())
                stack.removeLast();
            characters.clear();
        }
    }

    GarminDeviceXML result;
    // Only values that were found replace the defaults of the result; the unit id has no default
    // and stays empty.
    if (modelName)
        result.modelName = *modelName;
    if (gpxPath)
        result.gpxPath = *gpxPath;
    result.unitID = unitID;
    return result;
}

std::optional<GarminDevice> GarminDevice::fromVolume(const QString &root, const DeviceFileSystem &fs)
{
    QFile file(root + u"/Garmin/GarminDevice.xml");
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // A read that breaks off leaves a cut-off text, which the parser would accept as far as it
    // goes, so the volume is refused instead.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    const GarminDeviceXML xml = GarminDeviceXMLParser::parse(bytes);

    // The GPX folder is where sends write: it must lie inside the volume, whatever the file says
    // and wherever a link on the volume points.
    QString gpxFolder = joined(root, defaultGPXPath);
    // The written path is used only if it passes both the textual test and the test through links.
    // "../Music" fails the first, and the folder stays Garmin/GPX.
    if (!climbsOut(xml.gpxPath) && staysInside(root, joined(root, xml.gpxPath)))
        gpxFolder = joined(root, xml.gpxPath);
    else if (xml.gpxPath != defaultGPXPath)
        qCWarning(lcDevice) << "GarminDevice.xml names a GPX folder outside the volume; using Garmin/GPX";
    // The fallback is tested too, since Garmin/GPX may itself be a link leading elsewhere. There
    // is no further folder to try.
    if (!staysInside(root, gpxFolder)) {
        qCWarning(lcDevice) << "The GPX folder of" << root << "leads outside the volume; not a device";
        return std::nullopt;
    }

    GarminDevice device;
    // The id is new on every call, so two records of one volume differ in it; the volume and
    // folder identities are what can be compared between them.
    device.id = QUuid::createUuid();
    device.mountPath = root;
    device.modelName = xml.modelName;
    device.gpxFolderPath = gpxFolder;
    device.unitID = xml.unitID;
    device.gpxFiles = listGPXFiles(gpxFolder);
    device.fitFiles = listFITFiles(root);
    device.isSDCard = false;
    device.volumeIdentity = fs.volumeIdentity(root);
    device.gpxFolderIdentity = fs.folderIdentity(gpxFolder);
    device.volumeName = fs.volumeName(root);
    return device;
}

std::optional<GarminDevice> GarminDevice::cardFromVolume(const QString &root, const DeviceFileSystem &fs)
{
    if (!fs.isRemovableVolume(root))
        return std::nullopt;
    const StorageFormat format = fs.storageFormat(root);
    if (format.kind() != StorageFormat::Kind::fat && format.kind() != StorageFormat::Kind::exFAT)
        return std::nullopt;
    if (!QFileInfo(root + u"/Garmin").isDir())
        return std::nullopt;
    // Whatever bears this name rules out a card, so a volume whose GarminDevice.xml can't be read
    // becomes neither a device nor a card.
    if (QFileInfo::exists(root + u"/Garmin/GarminDevice.xml"))
        return std::nullopt;
    const QString gpxFolder = joined(root, defaultGPXPath);
    if (!staysInside(root, gpxFolder))
        return std::nullopt;

    GarminDevice card;
    card.id = QUuid::createUuid();
    card.mountPath = root;
    card.volumeName = fs.volumeName(root);
    // Built from the volume name, which must be set first: "MAPS" gives "MAPS (SD card)".
    card.modelName = card.volumeName + u" (SD card)";
    card.gpxFolderPath = gpxFolder;
    card.isSDCard = true;
    card.gpxFiles = listGPXFiles(gpxFolder);
    card.fitFiles = listFITFiles(root);
    card.volumeIdentity = fs.volumeIdentity(root);
    card.gpxFolderIdentity = fs.folderIdentity(gpxFolder);
    return card;
}

QHash<QUuid, QString> GarminDevice::displayNames(const QList<GarminDevice> &attached)
{
    QHash<QUuid, QString> names;
    for (const GarminDevice &device : attached) {
        QList<const GarminDevice *> alike;
        for (const GarminDevice &other : attached) {
            // The id keeps a drive from counting as its own double, so the records passed in need
            // distinct ids.
            if (other.id != device.id && other.modelName == device.modelName)
                alike.append(&other);
        }
        // An empty value never counts as unique, since it would leave empty brackets after the
        // model name.
        const auto unique = [&alike](const auto &part, const QString &value) {
            return !value.isEmpty() &&
                   std::none_of(alike.cbegin(), alike.cend(),
                                [&](const GarminDevice *other) { return part(*other) == value; });
        };
        const auto label = [](const GarminDevice &d) { return d.volumeName; };
        const auto folder = [](const GarminDevice &d) { return QFileInfo(d.mountPath).fileName(); };
        if (alike.isEmpty()) {
            names.insert(device.id, device.modelName);
            continue;
        }
        // Each drive chooses for itself. Two of one model, both labelled GARMIN and mounted at
        // /media/GARMIN and /media/GARMIN1, fail on the label and are told apart by folder name;
        // if that is shared too, the full mount path is shown.
        const QString apart = unique(label, label(device))     ? label(device)
                              : unique(folder, folder(device)) ? folder(device)
                                                               : device.mountPath;
        names.insert(device.id, device.modelName + u" (" + apart + u')');
    }
    return names;
}

QStringList GarminDevice::listGPXFiles(const QString &folder)
{
    QStringList files = listFiles(folder, u"gpx");
    std::stable_sort(files.begin(), files.end(), byFileName);
    return files;
}

QStringList GarminDevice::listFITFiles(const QString &root)
{
    QStringList files = listFiles(root + u"/Garmin/Activity", u"fit");
    files += listFiles(root + u"/Garmin/Courses", u"fit");
    // Swapped arguments give descending order. Both folders are sorted as one list by file name
    // alone, and for equal names the Activity file stays first.
    std::stable_sort(files.begin(), files.end(),
                     [](const QString &a, const QString &b) { return byFileName(b, a); });
    return files;
}

std::optional<DeviceTransferError> GarminDevice::ensureCardGPXFolder(DeviceFileSystem &fs) const
{
    if (!isSDCard)
        return std::nullopt;
    if (QFileInfo(gpxFolderPath).isDir())
        return std::nullopt;
    // The identity stored with the record comes first: if another file system is now mounted at
    // this path, a fresh query would describe that one. With no identity at all nothing is
    // created.
    const std::optional<quint64> volume = volumeIdentity ? volumeIdentity : fs.volumeIdentity(mountPath);
    if (!volume)
        return writeFailure(SystemError::fromErrno(ENODEV));
    const QString relative = QDir(mountPath).relativeFilePath(gpxFolderPath);
    if (auto error = fs.createDirectoryInVolume(mountPath, *volume, relative))
        return writeFailure(*error);
    return std::nullopt;
}

QString GarminDeviceStorage::displayName() const
{
    switch (kind) {
    case Kind::deviceMemory:
        return QStringLiteral("Device memory");
    case Kind::sdCard:
        return volumeName ? u"SD card (" + *volumeName + u')' : QStringLiteral("SD card");
    case Kind::standaloneCard:
        return QString::fromUtf8(standaloneCardLabel);
    }
    return {};
}

QString rawValue(GarminDeviceStorage::Kind kind)
{
    switch (kind) {
    case GarminDeviceStorage::Kind::deviceMemory:
        return QStringLiteral("deviceMemory");
    case GarminDeviceStorage::Kind::sdCard:
        return QStringLiteral("sdCard");
    case GarminDeviceStorage::Kind::standaloneCard:
        return QStringLiteral("standaloneCard");
    }
    return {};
}

std::optional<GarminDeviceStorage::Kind> garminDeviceStorageKindFromRawValue(const QString &raw)
{
    // Going through rawValue keeps both directions in step, but a new Kind must be added to this
    // list or its text is not recognised.
    for (auto kind : {GarminDeviceStorage::Kind::deviceMemory, GarminDeviceStorage::Kind::sdCard,
                      GarminDeviceStorage::Kind::standaloneCard}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

} // namespace fq
