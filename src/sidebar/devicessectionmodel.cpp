/*
 * Builds the tree of rows for drives, cards and the caller's extra rows, and answers views from
 * it. rebuild() replaces the whole tree with what the watcher reports at that moment, fills in the
 * entries of the last finished read, and only then starts the reads it found missing or outdated.
 * A read parses a device's GPX files on a worker, and its result is stored in m_contents and shown
 * by another, queued rebuild. Ejecting devices, the previewed file and read contents are kept
 * outside the rows, by id or path, so they outlast the tree. Model indexes point straight at rows
 * and die with each rebuild.
 */
#include "sidebar/devicessectionmodel.h"

#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"
#include "devices/bytecount.h"
#include "devices/devicetransfer.h"
#include "devices/standalonecards.h"
#include "devices/volumewatcher.h"
#include "sidebar/sidebartreemodel.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QtConcurrent/QtConcurrentRun>

namespace fq {

// A node of the tree. A parent owns its children, and a model index carries the node's address as
// its internal pointer, so destroying the tree invalidates every index made from it.
struct DevicesSectionModel::Row
{
    RowKind kind = RowKind::emptyNote;
    // Names the row among its siblings across rebuilds. It must not hold anything that changes
    // while the row stays the same, such as a count or free space; those go into text and
    // secondLine.
    QString key;
    QString text;
    QString symbol;
    QString toolTip;
    QString secondLine;
    // Null for extra rows, the empty note, the help link and a card without a device record;
    // deviceAt() then finds nothing.
    QUuid device;
    // The row's own file for files and activities; for an entry, the GPX file that holds it.
    QString file;
    QString mountPath;
    bool isCard = false;
    // Set on entry rows alone.
    std::optional<DeviceContents::Item> item;
    QVariant payload;
    // Not owning; null for the root only.
    Row *parent = nullptr;
    int row = 0;
    int depth = 0;
    std::vector<std::unique_ptr<Row>> children;

    // Takes ownership and links the child in. A row has to be added before its own children are,
    // because their depth is worked out from its parent link at that moment.
    Row *add(std::unique_ptr<Row> child)
    {
        child->parent = this;
        child->row = int(children.size());
        // The root has no parent, so its children get depth 0; a device's groups then get 1 and
        // the entries in a group 2.
        child->depth = parent ? depth + 1 : 0;
        children.push_back(std::move(child));
        // The pointer stays good when more siblings are added: the vector may move its
        // unique_ptrs, but the rows themselves stay where they are.
        return children.back().get();
    }
};

namespace {

using RowKind = DevicesSectionModel::RowKind;

// The switch has no default, so a compiler can warn when a kind is added without a title here.
// Waypoints take the return at the end.
QString kindGroupTitle(DeviceContents::Kind kind)
{
    switch (kind) {
    case DeviceContents::Kind::route:
        return DevicesSectionModel::tr("Routes");
    case DeviceContents::Kind::track:
        return DevicesSectionModel::tr("Tracks");
    case DeviceContents::Kind::waypoint:
        break;
    }
    return DevicesSectionModel::tr("Waypoints");
}

QString entrySymbol(DeviceContents::Kind kind)
{
    switch (kind) {
    case DeviceContents::Kind::route:
        return QStringLiteral("point.topleft.down.to.point.bottomright.curvepath");
    case DeviceContents::Kind::track:
        return QStringLiteral("scribble");
    case DeviceContents::Kind::waypoint:
        break;
    }
    return QStringLiteral("mappin");
}

// The title "Routes" with 3 entries becomes "Routes (3)".
QString counted(const QString &title, qsizetype count)
{
    return title + QStringLiteral(" (") + QString::number(count) + u')';
}

// What a read of a device finds: the entries of its GPX files, in file order, and its free space.
// Runs on a worker; stops between files once `stop` is set.
template <typename Contents>
Contents readContents(QStringList files, QString mountPath,
                      std::function<std::optional<qint64>(const QString &)> freeSpace,
                      std::shared_ptr<std::atomic<bool>> stop)
{
    Contents contents;
    // The list travels with the result so that appendDevice() can tell whether the device's files
    // have changed since this read.
    contents.files = files;
    for (const QString &file : std::as_const(files)) {
        // What is returned here is incomplete. read() looks at the same flag before it stores
        // anything, so a partial result is dropped.
        if (stop->load())
            return contents;
        // Files are handed over one at a time so that the flag is looked at between them.
        contents.items += DeviceContents::items({file});
    }
    if (freeSpace && !stop->load())
        contents.freeBytes = freeSpace(mountPath);
    return contents;
}

// Small rows in the smaller font the section uses under a device's name.
bool isCalloutRow(RowKind kind)
{
    return kind != RowKind::device && kind != RowKind::extra && kind != RowKind::emptyNote;
}

} // namespace

// Both signals lead to rebuild(), which takes the current state from the watcher and the card
// finder, so the order in which they arrive doesn't matter.
DevicesSectionModel::DevicesSectionModel(VolumeWatcher *watcher, QObject *parent, StandaloneCardFinder *cards)
    : QAbstractItemModel(parent), m_watcher(watcher), m_cards(cards), m_root(std::make_unique<Row>())
{
    // A finder made here is a child of the model and goes with it; one passed in stays with its
    // owner.
    if (!m_cards)
        m_cards = new StandaloneCardFinder({}, this);
    connect(m_cards, &StandaloneCardFinder::standaloneChanged, this, &DevicesSectionModel::rebuild);
    // Has to be set before the rebuild() below, whose reads take a copy of it. Without a watcher
    // this constructor leaves it alone.
    if (watcher) {
        // The file system is shared with the worker that asks, not the watcher.
        freeSpace = [fs = watcher->sharedFileSystem()](const QString &mountPath) {
            return DeviceContents::freeSpace(mountPath, *fs);
        };
        connect(watcher, &DeviceWatcher::devicesChanged, this, &DevicesSectionModel::rebuild);
    }
    rebuild();
}

// Doesn't wait for the workers. Each holds its own share of its stop flag, so it can still look at
// it after the model has gone, and ends before its next file.
DevicesSectionModel::~DevicesSectionModel()
{
    for (const Read &read : std::as_const(m_reads))
        read.stop->store(true);
}

// An invalid index stands for the root, as Qt's models have it, so callers can pass a parent index
// without checking it first.
DevicesSectionModel::Row *DevicesSectionModel::rowOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Row *>(index.internalPointer()) : m_root.get();
}

// The reverse of rowOf(): the root, and a null row such as a failed search, give an invalid index.
QModelIndex DevicesSectionModel::indexOf(const Row *row) const
{
    if (!row || row == m_root.get())
        return {};
    return createIndex(row->row, 0, const_cast<Row *>(row));
}

QModelIndex DevicesSectionModel::index(int row, int column, const QModelIndex &parent) const
{
    const Row *owner = rowOf(parent);
    if (column != 0 || row < 0 || row >= int(owner->children.size()))
        return {};
    return createIndex(row, 0, owner->children[row].get());
}

// A top-level row's parent is the root, which indexOf() turns into the invalid index that views
// expect.
QModelIndex DevicesSectionModel::parent(const QModelIndex &child) const
{
    return child.isValid() ? indexOf(rowOf(child)->parent) : QModelIndex();
}

int DevicesSectionModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0)
        return 0;
    return int(rowOf(parent)->children.size());
}

int DevicesSectionModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// Previewable rows can be selected, and device and extra rows take drops. A card without a device
// record takes none, since there is no device to send to.
Qt::ItemFlags DevicesSectionModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Row *row = rowOf(index);
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (row->kind == RowKind::file || row->kind == RowKind::activity || row->kind == RowKind::item)
        flags |= Qt::ItemIsSelectable;
    if (row->kind == RowKind::device || row->kind == RowKind::extra)
        flags |= Qt::ItemIsDropEnabled;
    // Extra rows carry their look and state in a map in the payload, read here and in data().
    if (row->kind == RowKind::extra && row->payload.toMap().value(QStringLiteral("disabled")).toBool())
        flags &= ~Qt::ItemIsEnabled;
    return flags;
}

// Extra rows answer the look roles from their payload first, and an empty answer there is final.
// The roles not handled in that block, such as text, key and symbol, fall through to the switch
// shared by all rows.
QVariant DevicesSectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Row &row = *rowOf(index);
    if (row.kind == RowKind::extra) {
        const QVariantMap payload = row.payload.toMap();
        switch (role) {
        case WrapsRole:
            return payload.value(QStringLiteral("wrap")).toBool();
        case Qt::ForegroundRole:
            // Lime wins when a payload sets both lime and muted.
            if (payload.value(QStringLiteral("lime")).toBool())
                return AppColors::limeText();
            if (payload.value(QStringLiteral("muted")).toBool())
                return QGuiApplication::palette().color(QPalette::PlaceholderText);
            return {};
        case Qt::BackgroundRole:
            if (payload.value(QStringLiteral("selected")).toBool()) {
                QColor lime = AppColors::lime();
                lime.setAlphaF(0.15);
                return lime;
            }
            return {};
        case Qt::FontRole: {
            QFont font = QGuiApplication::font();
            // Top-level extra rows are bold like device rows. Deeper ones shrink: at 13 points a
            // caption gets 11.05 and the others 11.96.
            if (row.depth == 0) {
                font.setBold(true);
                return font;
            }
            font.setPointSizeF(font.pointSizeF() * (payload.value(QStringLiteral("caption")).toBool() ? 0.85 : 0.92));
            return font;
        }
        default:
            break;
        }
    }
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case Qt::ToolTipRole:
        // An invalid value rather than an empty string tells the view that there is no tool tip.
        return row.toolTip.isEmpty() ? QVariant() : QVariant(row.toolTip);
    case Qt::DecorationRole: {
        if (row.symbol.isEmpty())
            return {};
        const bool lime = row.kind == RowKind::helpLink;
        return symbolIcon(row.symbol, lime ? AppColors::limeText() : QColor());
    }
    case Qt::ForegroundRole: {
        const QPalette palette = QGuiApplication::palette();
        if (row.kind == RowKind::helpLink)
            return AppColors::limeText();
        if (row.kind == RowKind::emptyNote || row.kind == RowKind::noGPXFiles || row.kind == RowKind::healthNote)
            return palette.color(QPalette::PlaceholderText);
        return {};
    }
    case Qt::BackgroundRole: {
        // The file being previewed.
        if ((row.kind == RowKind::file || row.kind == RowKind::activity) && !m_selectedFile.isEmpty() &&
            row.file == m_selectedFile) {
            QColor lime = AppColors::lime();
            lime.setAlphaF(0.15);
            return lime;
        }
        return {};
    }
    case Qt::FontRole: {
        if (row.kind == RowKind::device) {
            QFont font = QGuiApplication::font();
            font.setBold(true);
            return font;
        }
        // Device and extra rows have been dealt with by now, so this leaves the empty note in the
        // view's own font.
        if (!isCalloutRow(row.kind))
            return {};
        QFont font = QGuiApplication::font();
        font.setPointSizeF(font.pointSizeF() * (row.kind == RowKind::healthNote ? 0.85 : 0.92));
        return font;
    }
    case SidebarTreeModel::JoinedKeyRole:
        return row.key;
    case RowKindRole:
        return int(row.kind);
    case DepthRole:
        return row.depth;
    case DeviceIdRole:
        return row.device;
    case FileRole:
        return row.file;
    case MountPathRole:
        return row.mountPath;
    case IsCardRole:
        return row.isCard;
    case SecondLineRole:
        return row.secondLine.isEmpty() ? QVariant() : QVariant(row.secondLine);
    // Looked up by id at each call, so the state still shows after a rebuild has replaced the row.
    case EjectingRole:
        return row.kind == RowKind::device && m_ejecting.contains(row.device);
    case WrapsRole:
        return row.kind == RowKind::healthNote;
    case ExtraPayloadRole:
        return row.payload;
    default:
        return {};
    }
}

// An invalid index also answers emptyNote, so this alone can't tell "no row" from the real note.
DevicesSectionModel::RowKind DevicesSectionModel::rowKind(const QModelIndex &index) const
{
    return index.isValid() ? rowOf(index)->kind : RowKind::emptyNote;
}

// Searches depth first, a row before its children, and returns the first match. A null id matches
// every device; no match gives an invalid index.
QModelIndex DevicesSectionModel::findRow(RowKind kind, const QUuid &device) const
{
    std::function<const Row *(const Row *)> search = [&](const Row *parent) -> const Row * {
        for (const auto &child : parent->children) {
            if (child->kind == kind && (device.isNull() || child->device == device))
                return child.get();
            if (const Row *found = search(child.get()))
                return found;
        }
        return nullptr;
    };
    return indexOf(search(m_root.get()));
}

QStringList DevicesSectionModel::texts() const
{
    QStringList texts;
    std::function<void(const Row *)> walk = [&](const Row *parent) {
        for (const auto &child : parent->children) {
            // Four spaces for each level: a device's "Maps…" row comes out with four before it, a
            // file in its Files group with eight.
            texts << QString(QString(child->depth * 4, u' ') + child->text);
            walk(child.get());
        }
    };
    walk(m_root.get());
    return texts;
}

std::optional<DeviceContents::Item> DevicesSectionModel::itemAt(const QModelIndex &index) const
{
    return index.isValid() ? rowOf(index)->item : std::nullopt;
}

// Looks the id up in the watcher each time instead of keeping a copy in the row, so a row whose
// device has gone meanwhile gives nullopt. Callers must be ready for that.
std::optional<GarminDevice> DevicesSectionModel::deviceAt(const QModelIndex &index) const
{
    if (!index.isValid() || !m_watcher)
        return std::nullopt;
    const QUuid id = rowOf(index)->device;
    if (id.isNull())
        return std::nullopt;
    for (const GarminDevice &device : m_watcher->connectedDevices()) {
        if (device.id == id)
            return device;
    }
    for (const GarminDevice &card : m_watcher->sdCards()) {
        if (card.id == id)
            return card;
    }
    return std::nullopt;
}

// For changes that the file list doesn't show, such as a file rewritten under the same name.
void DevicesSectionModel::reload()
{
    // The reads under way may have begun before the change: they stop, and all begin again.
    for (const Read &read : std::as_const(m_reads))
        read.stop->store(true);
    m_reads.clear();
    // Old contents are marked, not removed: their entries stay on show until the new read replaces
    // them, and the rows don't vanish in between.
    for (Contents &contents : m_contents)
        contents.stale = true;
    rebuild();
}

// Starts a read of the device's files unless one for the same list is already running. Call it
// outside a model reset; rebuild() does so after its rows stand.
void DevicesSectionModel::read(const GarminDevice &device)
{
    // A reload stops every read, so one under way began after it: it does, if its files are these.
    const auto running = m_reads.constFind(device.id);
    if (running != m_reads.cend()) {
        // Each rebuild during a read queues the device again, because its contents are still
        // missing or stale; this keeps the read from being started over each time.
        if (running->files == device.gpxFiles)
            return;
        running->stop->store(true);
    }
    // A fresh flag and number for each read: stopping the old one doesn't touch the new one, and a
    // late result can be told from the current read's.
    Read read{device.gpxFiles, ++m_generation, std::make_shared<std::atomic<bool>>(false)};
    m_reads.insert(device.id, read);
    // Makes a later rebuild() emit contentsRead once no read is left.
    m_announceRead = true;
    // The lambda captures nothing and gets all it needs as parameters. Those are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension. The QPointer shows afterwards whether the model is still there.
    [](QPointer<DevicesSectionModel> self, QUuid id, Read read, QString mountPath,
       std::function<std::optional<qint64>(const QString &)> freeSpace) -> QCoro::Task<void> {
        QFuture<Contents> future =
            QtConcurrent::run(readContents<Contents>, read.files, mountPath, freeSpace, read.stop);
        Contents contents = co_await future;
        // A newer read, a reload or the device's going stopped this one: it publishes nothing.
        if (!self || read.stop->load())
            co_return;
        // The entry must still be this very read before its result may replace what is stored.
        const auto current = self->m_reads.constFind(id);
        if (current == self->m_reads.cend() || current->generation != read.generation)
            co_return;
        // The read leaves m_reads as its contents are stored, so a rebuild coming before the
        // queued one already shows them and starts no second read.
        self->m_reads.erase(current);
        self->m_contents.insert(id, std::move(contents));
        // Published on the next turn, once for all reads done by then: never inside a rebuild.
        if (!self->m_publishQueued) {
            // If two devices finish in the same turn, the second finds this set and both appear in
            // one rebuild.
            self->m_publishQueued = true;
            // The model is the context object, so Qt drops the call if the model is destroyed
            // first, and the lambda can use the pointer unchecked.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    self->m_publishQueued = false;
                    self->rebuild();
                },
                Qt::QueuedConnection);
        }
    }(this, device.id, read, device.mountPath, freeSpace);
}

// Takes down what each row shows, keyed by the keys from the top down to it, since a key such as
// "maps" or "files" recurs under every device. The maps row gets a newline, the device's key, a
// newline and "maps".
QHash<QString, QStringList> DevicesSectionModel::shownTexts() const
{
    QHash<QString, QStringList> shown;
    std::function<void(const Row *, const QString &)> walk = [&](const Row *parent, const QString &path) {
        for (const auto &child : parent->children) {
            const QString key = path + u'\n' + child->key;
            shown.insert(key, {child->text, child->secondLine, child->symbol, child->toolTip});
            walk(child.get(), key);
        }
    };
    walk(m_root.get(), QString());
    return shown;
}

void DevicesSectionModel::announceChanged(const QHash<QString, QStringList> &before)
{
    // The tree keeps a row whose key stays and repaints it only when told: the free space after a
    // map was written, a group's count, would otherwise stay as it was drawn.
    std::function<void(const Row *, const QString &)> walk = [&](const Row *parent, const QString &path) {
        for (const auto &child : parent->children) {
            const QString key = path + u'\n' + child->key;
            const auto was = before.constFind(key);
            // The list must hold the same values in the same order as in shownTexts(), or every
            // row would count as changed. Rows without an earlier entry are new and need no
            // repaint.
            if (was != before.cend() &&
                *was != QStringList{child->text, child->secondLine, child->symbol, child->toolTip}) {
                const QModelIndex index = indexOf(child.get());
                Q_EMIT dataChanged(index, index);
            }
            walk(child.get(), key);
        }
    };
    walk(m_root.get(), QString());
}

// The set is changed even when no row shows the device, and rebuild() doesn't clear it, so the
// caller has to end each eject with false.
void DevicesSectionModel::setEjecting(const QUuid &device, bool ejecting)
{
    if (ejecting == m_ejecting.contains(device))
        return;
    if (ejecting)
        m_ejecting.insert(device);
    else
        m_ejecting.remove(device);
    for (const auto &child : m_root->children) {
        if (child->kind == RowKind::device && child->device == device) {
            const QModelIndex index = indexOf(child.get());
            Q_EMIT dataChanged(index, index, {EjectingRole});
        }
    }
}

// An empty path ends the marking. Entry rows also carry a file but are not marked.
void DevicesSectionModel::setSelectedFile(const QString &path)
{
    if (path == m_selectedFile)
        return;
    // The new path is stored before any signal goes out, because views ask data() again in answer
    // to it. The old path is kept so that its row loses the mark.
    const QString before = std::exchange(m_selectedFile, path);
    std::function<void(const Row *)> walk = [&](const Row *parent) {
        for (const auto &child : parent->children) {
            if ((child->kind == RowKind::file || child->kind == RowKind::activity) &&
                (child->file == before || child->file == path)) {
                const QModelIndex index = indexOf(child.get());
                Q_EMIT dataChanged(index, index, {Qt::BackgroundRole});
            }
            walk(child.get());
        }
    };
    walk(m_root.get());
}

// The one place where rows are made. The order matters: note the old texts, replace the tree
// inside the reset, announce changed texts, drop what belongs to devices that went, start reads,
// and last report that reading is over.
void DevicesSectionModel::rebuild()
{
    const QList<GarminDevice> devices = m_watcher ? m_watcher->connectedDevices() : QList<GarminDevice>();
    const QStringList cardVolumes = m_watcher ? m_watcher->cardVolumes() : QStringList();
    const QList<GarminDevice> cards = m_watcher ? m_watcher->sdCards() : QList<GarminDevice>();
    // Asks again only when the cards or the devices changed; the answer comes back through a rebuild.
    m_cards->update(devices, cardVolumes);

    // Has to come before the old tree is destroyed below.
    const QHash<QString, QStringList> before = shownTexts();
    beginResetModel();
    m_root = std::make_unique<Row>();
    // appendDevice() fills this again; the clean-up after the reset goes by it.
    m_shownDevices.clear();
    const std::vector<ExtraRow> extras = extraRows ? extraRows() : std::vector<ExtraRow>();
    for (const ExtraRow &extra : extras)
        appendExtra(m_root.get(), extra);
    // Extra rows that stand for devices keep the "No device detected." note away, even with no
    // drive or card connected.
    const bool extraDevices = extraRowsAreDevices && extraRowsAreDevices();
    if (devices.isEmpty() && cardVolumes.isEmpty() && !extraDevices) {
        auto note = std::make_unique<Row>();
        note->kind = RowKind::emptyNote;
        note->key = QStringLiteral("empty");
        note->text = tr("No device detected.");
        m_root->add(std::move(note));
        auto link = std::make_unique<Row>();
        link->kind = RowKind::helpLink;
        link->key = QStringLiteral("help");
        link->text = tr("Why isn't my device showing?");
        m_root->add(std::move(link));
    }
    const QHash<QUuid, QString> names = displayNames();
    for (const GarminDevice &device : devices)
        appendDevice(device, false, names.value(device.id, device.modelName));
    for (const QString &card : m_cards->standalone()) {
        // A card the watcher has gone on from (unplugged meanwhile) waits for the next answer.
        if (!cardVolumes.contains(card))
            continue;
        // A card with a record gets a full device row with its files; one without gets the plain
        // row below, which has no device id.
        const auto record = std::find_if(cards.cbegin(), cards.cend(),
                                         [&card](const GarminDevice &sd) { return sd.mountPath == card; });
        if (record != cards.cend()) {
            appendDevice(*record, true, names.value(record->id, record->modelName));
            continue;
        }
        auto row = std::make_unique<Row>();
        row->kind = RowKind::standaloneCard;
        row->key = QStringLiteral("card:") + card;
        row->text = QString::fromUtf8(standaloneCardLabel);
        row->symbol = QStringLiteral("sdcard");
        row->toolTip = QFileInfo(card).fileName();
        row->mountPath = card;
        row->isCard = true;
        m_root->add(std::move(row));
    }
    endResetModel();
    // Comes after the reset has ended, since dataChanged needs indexes of the finished tree.
    announceChanged(before);

    // What a device that is no longer shown was reading, or had read, goes with it.
    for (auto it = m_reads.begin(); it != m_reads.end();) {
        // The worker may still be in the middle of a file. With its flag set and its entry gone,
        // its result is dropped when it comes.
        if (m_shownDevices.contains(it.key())) {
            ++it;
            continue;
        }
        it->stop->store(true);
        it = m_reads.erase(it);
    }
    for (auto it = m_contents.begin(); it != m_contents.end();)
        it = m_shownDevices.contains(it.key()) ? std::next(it) : m_contents.erase(it);
    // Reads start once the rows stand: a read that finishes at once must not land in the reset.
    const QList<GarminDevice> toRead = std::exchange(m_toRead, {});
    // The queue was emptied first, so the next rebuild collects its own.
    for (const GarminDevice &device : toRead)
        read(device);
    // With two devices reading, the rebuild for the first finds the second still running and stays
    // silent; the one after the second reports. The flag is cleared before the signal so that a
    // slot that starts new reads can set it again.
    if (m_announceRead && !isReading()) {
        m_announceRead = false;
        Q_EMIT contentsRead();
    }
}

// Adds the row before going into its children, so that their depths come out right.
void DevicesSectionModel::appendExtra(Row *parent, const ExtraRow &extra)
{
    auto row = std::make_unique<Row>();
    row->kind = RowKind::extra;
    row->key = extra.key;
    row->text = extra.text;
    row->symbol = extra.symbol;
    row->toolTip = extra.toolTip;
    row->payload = extra.payload;
    Row *added = parent->add(std::move(row));
    for (const ExtraRow &child : extra.children)
        appendExtra(added, child);
}

// Picks cards by the same rule as rebuild(), so these are the drives and cards that have a device
// row. Cards without a record are left out.
QList<GarminDevice> DevicesSectionModel::shownDrives() const
{
    if (!m_watcher)
        return {};
    QList<GarminDevice> drives = m_watcher->connectedDevices();
    const QStringList cardVolumes = m_watcher->cardVolumes();
    const QList<GarminDevice> cards = m_watcher->sdCards();
    for (const QString &card : m_cards->standalone()) {
        if (!cardVolumes.contains(card))
            continue;
        const auto record = std::find_if(cards.cbegin(), cards.cend(),
                                         [&card](const GarminDevice &sd) { return sd.mountPath == card; });
        if (record != cards.cend())
            drives.append(*record);
    }
    return drives;
}

// Adds a device's row and all below it from what is known now. It starts no read itself, as it
// runs inside the reset; it queues the device for rebuild() to read.
void DevicesSectionModel::appendDevice(const GarminDevice &device, bool isCard, const QString &name)
{
    // Every row below a device carries its id and mount folder, so a click or menu on any of them
    // can find the device without walking up.
    const auto make = [&device, isCard](RowKind kind, const QString &key, const QString &text,
                                        const QString &symbol = {}, const QString &file = {}) {
        auto row = std::make_unique<Row>();
        row->kind = kind;
        row->key = key;
        row->text = text;
        row->symbol = symbol;
        row->device = device.id;
        row->file = file;
        row->mountPath = device.mountPath;
        row->isCard = isCard;
        return row;
    };
    Row *deviceRow = m_root->add(
        make(RowKind::device, QStringLiteral("device:") + device.id.toString(), name,
             device.isSDCard ? QStringLiteral("sdcard") : QStringLiteral("arrow.triangle.2.circlepath")));
    deviceRow->toolTip = tr("Drop library items here to send them to ") + name;
    m_shownDevices.insert(device.id);
    const auto contents = m_contents.constFind(device.id);
    // Queued when never read, when the file list differs, or after a reload. A device without GPX
    // files is read once too, for its free space.
    if (contents == m_contents.cend() || contents->files != device.gpxFiles || contents->stale)
        m_toRead.append(device);
    // The last known figure stays on show while a new read runs.
    if (contents != m_contents.cend() && contents->freeBytes)
        deviceRow->secondLine = formatByteCount(*contents->freeBytes) + tr(" free");
    // One row per notice: the same sentence twice is shown once.
    QStringList notices;
    // The notice's text is also the row's key, so a repeated notice would give two siblings the
    // same key.
    for (const QString &note : device.healthNotices) {
        if (notices.contains(note))
            continue;
        notices.append(note);
        Row *row = deviceRow->add(
            make(RowKind::healthNote, QStringLiteral("note:") + note, note, QStringLiteral("info.circle")));
        row->toolTip = note;
    }
    deviceRow->add(make(RowKind::maps, QStringLiteral("maps"), tr("Maps…"), QStringLiteral("map")));

    if (device.gpxFiles.isEmpty()) {
        deviceRow->add(make(RowKind::noGPXFiles, QStringLiteral("nogpx"), tr("No GPX files found.")));
    } else {
        // The entries of the last read, less those of files that went; a new read runs meanwhile
        // when the files changed or a reload asked for it.
        QList<DeviceContents::Item> items;
        // If a, b and c were read and b has since been deleted, the entries of a and c stay while
        // the new read runs.
        if (const auto contents = m_contents.constFind(device.id); contents != m_contents.cend()) {
            const QSet<QString> files(device.gpxFiles.cbegin(), device.gpxFiles.cend());
            for (const DeviceContents::Item &item : contents->items) {
                if (files.contains(item.fileURL))
                    items.append(item);
            }
        }
        // Groups come in the order of allKinds(), and a kind without entries gets no group.
        for (DeviceContents::Kind kind : DeviceContents::allKinds()) {
            QList<DeviceContents::Item> ofKind;
            for (const DeviceContents::Item &item : items) {
                if (item.kind == kind)
                    ofKind.append(item);
            }
            if (ofKind.isEmpty())
                continue;
            // The key leaves out the count: when "Routes (3)" becomes "Routes (4)", the tree keeps
            // the row and announceChanged() has it repainted.
            Row *group = deviceRow->add(make(RowKind::kindGroup, QStringLiteral("group:") + rawValue(kind),
                                             counted(kindGroupTitle(kind), ofKind.size())));
            for (const DeviceContents::Item &item : std::as_const(ofKind)) {
                Row *entry = group->add(
                    make(RowKind::item, item.identity(), item.name, entrySymbol(kind), item.fileURL));
                entry->item = item;
            }
        }
        // Comes from the watcher's list, not from a read, so the files show at once while their
        // entries may follow later.
        Row *files = deviceRow->add(
            make(RowKind::filesGroup, QStringLiteral("files"), counted(tr("Files"), device.gpxFiles.size())));
        for (const QString &file : device.gpxFiles)
            files->add(
                make(RowKind::file, file, QFileInfo(file).completeBaseName(), QStringLiteral("doc"), file));
    }
    // Activities are listed by file name alone; the read doesn't open them. completeBaseName()
    // cuts just the last suffix, so "a.b.fit" shows as "a.b".
    if (!device.fitFiles.isEmpty()) {
        Row *activities = deviceRow->add(make(RowKind::activitiesGroup, QStringLiteral("activities"),
                                              counted(tr("Activities"), device.fitFiles.size())));
        for (const QString &file : device.fitFiles)
            activities->add(make(RowKind::activity, file, QFileInfo(file).completeBaseName(),
                                 QStringLiteral("figure.walk"), file));
    }
}

} // namespace fq
