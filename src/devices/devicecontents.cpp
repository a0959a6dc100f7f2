#include "devices/devicecontents.h"

#include "devices/transferverification.h"
#include "formats/gpxparser.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace fq::DeviceContents {

namespace {

QString displayName(const std::optional<QString> &name)
{
    return name && !name->isEmpty() ? *name : QStringLiteral("Untitled");
}

QList<Item> itemsOf(const GPXDocument &document, const QString &file)
{
    QList<Item> result;
    for (int i = 0; i < document.routes.size(); ++i)
        result.append({Kind::route, displayName(document.routes[i].name), file, i});
    for (int i = 0; i < document.tracks.size(); ++i)
        result.append({Kind::track, displayName(document.tracks[i].name), file, i});
    for (int i = 0; i < document.waypoints.size(); ++i)
        result.append({Kind::waypoint, displayName(document.waypoints[i].name), file, i});
    return result;
}

std::optional<QString> nameAt(const GPXDocument &document, Kind kind, int index)
{
    const auto pick = [&](const auto &list) -> std::optional<QString> {
        if (index < 0 || index >= list.size())
            return std::nullopt;
        return displayName(list[index].name);
    };
    switch (kind) {
    case Kind::route:
        return pick(document.routes);
    case Kind::track:
        return pick(document.tracks);
    case Kind::waypoint:
        return pick(document.waypoints);
    }
    return std::nullopt;
}

void removeEntry(GPXDocument &document, Kind kind, int index)
{
    switch (kind) {
    case Kind::route:
        document.routes.removeAt(index);
        break;
    case Kind::track:
        document.tracks.removeAt(index);
        break;
    case Kind::waypoint:
        document.waypoints.removeAt(index);
        break;
    }
}

enum class Encoding { utf8, latin1, other };

// The declaration, when there is one, names the encoding (any case); without one XML is UTF-8.
// Latin-1 is taken too: its bytes and characters map one to one, so an edit round-trips exactly.
Encoding encodingOf(const QByteArray &bytes)
{
    if (!bytes.startsWith("<?xml"))
        return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ? Encoding::other
                                                                            : Encoding::utf8;
    const qsizetype end = bytes.indexOf("?>");
    const QByteArray declaration = bytes.left(end < 0 ? 0 : end).toLower();
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return Encoding::utf8;
    const QByteArray rest = declaration.mid(at + 8);
    if (rest.contains("utf-8") || rest.contains("utf8"))
        return Encoding::utf8;
    if (rest.contains("iso-8859-1") || rest.contains("latin1") || rest.contains("us-ascii"))
        return Encoding::latin1;
    return Encoding::other;
}

} // namespace

QString rawValue(Kind kind)
{
    switch (kind) {
    case Kind::route:
        return QStringLiteral("route");
    case Kind::track:
        return QStringLiteral("track");
    case Kind::waypoint:
        return QStringLiteral("waypoint");
    }
    return {};
}

QList<Kind> allKinds()
{
    return {Kind::route, Kind::track, Kind::waypoint};
}

std::optional<Kind> kindFromRawValue(const QString &raw)
{
    for (Kind kind : allKinds()) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString Item::identity() const
{
    return fileURL + u'#' + rawValue(kind) + u'#' + QString::number(index);
}

QList<Item> items(const QStringList &files)
{
    QList<Item> result;
    for (const QString &file : files) {
        if (auto document = DeviceTransfer::readDocument(file))
            result += itemsOf(*document, file);
    }
    return result;
}

std::optional<QByteArray> withoutElement(const QByteArray &bytes, Kind kind, int index)
{
    const Encoding encoding = encodingOf(bytes);
    if (encoding == Encoding::other || index < 0)
        return std::nullopt;
    const QString text = encoding == Encoding::latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    const QString wanted = kind == Kind::route   ? QStringLiteral("rte")
                           : kind == Kind::track ? QStringLiteral("trk")
                                                 : QStringLiteral("wpt");
    QXmlStreamReader reader(text);
    int depth = 0;
    int seen = -1;
    qint64 before = 0; // where the token being read began
    qint64 start = -1;
    int targetDepth = -1;
    while (!reader.atEnd()) {
        before = reader.characterOffset();
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::Invalid)
            return std::nullopt;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && start < 0 && reader.name() == wanted) {
                if (++seen == index) {
                    // The reader hands out the '<' of a tag with the text before it, so the tag
                    // begins at the last '<' up to where this token was reported to start.
                    start = text.lastIndexOf(u'<', before);
                    targetDepth = depth;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (start >= 0 && depth == targetDepth) {
                const qint64 end = reader.characterOffset();
                // The offsets must frame exactly that element, or the edit is not made.
                const QStringView element = QStringView(text).mid(start, end - start);
                if (!element.startsWith(u'<') || !element.endsWith(u'>') ||
                    !element.mid(1).startsWith(reader.qualifiedName()))
                    return std::nullopt;
                // Take the indentation before it along, so no empty line is left.
                qint64 from = start;
                while (from > 0 && (text[from - 1] == u' ' || text[from - 1] == u'\t'))
                    --from;
                if (from > 0 && text[from - 1] == u'\n')
                    --from;
                else
                    from = start;
                const QString edited = QStringView(text).left(from).toString() + QStringView(text).mid(end);
                return encoding == Encoding::latin1 ? edited.toLatin1() : edited.toUtf8();
            }
            --depth;
        }
    }
    return std::nullopt;
}

std::optional<DeviceReadError> deleteItem(const Item &item, DeviceFileSystem &fs, DeviceSendChecks &checks)
{
    const auto failed = [](const DeviceTransferError &error) { return DeviceReadError{error}; };
    if (isCurrentGPXName(item.fileURL))
        return failed(currentGPXRefusalError());

    DeviceReadError readError;
    std::optional<GPXDocument> document = DeviceTransfer::readDocument(item.fileURL, &readError);
    if (!document)
        return readError;
    // The list may be older than the file: go on only if the entry there is still the one the user saw.
    if (nameAt(*document, item.kind, item.index) != item.name)
        return failed(DeviceTransferError::writeFailure(QString::fromUtf8(fileChangedMessage)));

    removeEntry(*document, item.kind, item.index);
    if (document->routes.isEmpty() && document->tracks.isEmpty() && document->waypoints.isEmpty()) {
        if (auto error = DeviceTransfer::deleteFile(item.fileURL, fs))
            return failed(*error);
        return std::nullopt;
    }

    // Leave the one element out of the file's own text so that everything the GPX model does not
    // hold (extensions, links, metadata) stays with the other entries.
    const TransferVerification::Counts expected = TransferVerification::counts(*document);
    QFile file(item.fileURL);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    file.close();
    std::optional<QByteArray> edited = withoutElement(bytes, item.kind, item.index);
    if (edited) {
        // The edit must read back as exactly the old file minus that entry before it goes out.
        const auto check = GPXParser::parse(*edited);
        if (!check || TransferVerification::counts(*check) != expected)
            edited.reset();
    }
    if (!edited) {
        // A file this cannot edit in place (not UTF-8, unusual layout) is written from its model.
        if (auto error = DeviceTransfer::writeDocument(*document, item.fileURL, fs, checks))
            return failed(*error);
        return std::nullopt;
    }
    if (auto error = DeviceTransfer::writeRendered(std::move(*edited), expected, item.fileURL, fs, checks))
        return failed(*error);
    return std::nullopt;
}

std::optional<qint64> freeSpace(const QString &path, const DeviceFileSystem &fs)
{
    return fs.availableCapacity(path);
}

} // namespace fq::DeviceContents
