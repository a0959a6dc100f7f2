#include "devices/devicecontents.h"

#include "devices/transferverification.h"
#include "formats/gpxparser.h"

#include <QFile>
#include <QFileInfo>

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

// Whether the text is in an encoding whose spaces and line breaks are single ASCII bytes, so that
// the indentation before an element can be taken along byte by byte.
bool isASCIICompatible(const QByteArray &bytes)
{
    const QByteArray start = bytes.left(4);
    return !start.contains('\0') && !start.startsWith("\xFF\xFE") && !start.startsWith("\xFE\xFF");
}

const QList<GPXSourceSpans::Span> &spansOf(const GPXSourceSpans &spans, Kind kind)
{
    switch (kind) {
    case Kind::route:
        return spans.routes;
    case Kind::track:
        return spans.tracks;
    case Kind::waypoint:
        break;
    }
    return spans.waypoints;
}

// The bytes without the entry's element, checked to read back as `remaining` with nothing else
// lost; nothing otherwise.
std::optional<QByteArray> cutEntry(const QByteArray &bytes, const GPXSourceSpans &spans, Kind kind, int index,
                                   const GPXDocument &remaining)
{
    const QList<GPXSourceSpans::Span> &list = spansOf(spans, kind);
    if (index < 0 || index >= list.size())
        return std::nullopt;
    const GPXSourceSpans::Span span = list[index];
    if (span.begin < 0 || span.end <= span.begin || span.end > bytes.size() || bytes[span.begin] != '<')
        return std::nullopt;
    // Take the indentation before it along, so no empty line is left.
    qint64 from = span.begin;
    if (isASCIICompatible(bytes)) {
        while (from > 0 && (bytes[from - 1] == ' ' || bytes[from - 1] == '\t'))
            --from;
        if (from > 0 && bytes[from - 1] == '\n')
            --from;
        else
            from = span.begin;
    }
    QByteArray edited = bytes.left(from) + bytes.mid(span.end);
    GPXSourceSpans after;
    const std::optional<GPXDocument> check = GPXParser::parse(edited, nullptr, &after);
    if (!check || *check != remaining || after.unread != spans.unread)
        return std::nullopt;
    return edited;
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
    GPXSourceSpans spans;
    std::optional<GPXDocument> document = GPXParser::parse(bytes, nullptr, &spans);
    if (!document || !nameAt(*document, kind, index))
        return std::nullopt;
    removeEntry(*document, kind, index);
    return cutEntry(bytes, spans, kind, index, *document);
}

std::optional<DeviceReadError> deleteItem(const Item &item, DeviceFileSystem &fs, DeviceSendChecks &checks)
{
    const auto failed = [](const DeviceTransferError &error) { return DeviceReadError{error}; };
    if (isCurrentGPXName(item.fileURL))
        return failed(currentGPXRefusalError());
    const QFileInfo info(item.fileURL);
    const auto changed = [&] {
        return failed(DeviceTransferError::writeFailure(QString::fromUtf8(fileChangedMessage)));
    };
    const auto removeFile = [&]() -> std::optional<DeviceReadError> {
        if (auto error = DeviceTransfer::deleteFile(item.fileURL, fs))
            return failed(*error);
        return std::nullopt;
    };

    if (info.suffix().toLower() == u"fit") {
        // A FIT file holds one track: its entry is the whole file.
        DeviceReadError readError;
        const std::optional<GPXDocument> document = DeviceTransfer::readDocument(item.fileURL, &readError);
        if (!document)
            return readError;
        if (nameAt(*document, item.kind, item.index) != item.name)
            return changed();
        return removeFile();
    }

    QFile file(item.fileURL);
    if (!file.open(QIODevice::ReadOnly))
        return failed(DeviceTransferError::readFailure(info.fileName()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed(DeviceTransferError::readFailure(info.fileName()));
    file.close();

    // Read as the listing read it, noting where each entry stands in the text: the entry the user
    // chose is the one at that place, whatever the reader passed over before it.
    GPXParseError parseError;
    GPXSourceSpans spans;
    std::optional<GPXDocument> document = GPXParser::parse(bytes, &parseError, &spans);
    if (!document)
        return DeviceReadError{parseError};
    // The list may be older than the file: go on only if the entry there is still the one the user saw.
    if (nameAt(*document, item.kind, item.index) != item.name)
        return changed();
    removeEntry(*document, item.kind, item.index);

    // Nothing left that anyone could read or want: the file goes. Entries the reader could not
    // take are still someone's data, so such a file is rewritten without the entry instead.
    if (document->routes.isEmpty() && document->tracks.isEmpty() && document->waypoints.isEmpty() &&
        spans.unread == 0)
        return removeFile();

    std::optional<QByteArray> edited = cutEntry(bytes, spans, item.kind, item.index, *document);
    if (!edited)
        return failed(DeviceTransferError::entryNotRemovable(item.name, info.fileName()));
    const TransferVerification::Counts expected = TransferVerification::counts(*document);
    if (auto error = DeviceTransfer::writeRendered(std::move(*edited), expected, item.fileURL, fs, checks,
                                                   DeviceTask::deletion, &*document))
        return failed(*error);
    return std::nullopt;
}

std::optional<qint64> freeSpace(const QString &path, const DeviceFileSystem &fs)
{
    return fs.availableCapacity(path);
}

} // namespace fq::DeviceContents
