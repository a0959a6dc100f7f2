#pragma once

// The rows under the sidebar's "Devices", as a tree: for each Garmin drive a row with its model
// and, on its second line, its free space, holding its health notes, "Maps…", the routes, tracks
// and waypoints of its GPX files
// in one group per kind, a group of its files and a group of its activities; then the memory cards
// no single device owns (a card with a Garmin folder in the same shape as a drive, any other as
// "SD card (computer card reader)"); or, with nothing connected, "No device detected." and the
// help link. Each row has a key that stays while it stands for the same thing, so the tree keeps
// what was open across reloads.
//
// A device's files are parsed and its free space read on a worker, never on the window's thread:
// a big card takes seconds. Until a read is done its row shows what the last one found (less the
// entries of files that went); the newest read of a device wins, an older one still running is
// stopped and never published.

#include "devices/devicecontents.h"
#include "devices/garmindevice.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <atomic>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace fq {

class StandaloneCardFinder;
class VolumeWatcher;

class DevicesSectionModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum class RowKind {
        emptyNote,
        helpLink,
        device,
        healthNote,
        maps,
        noGPXFiles,
        kindGroup,
        item,
        filesGroup,
        file,
        activitiesGroup,
        activity,
        standaloneCard, // a card without Garmin content: a button that opens its maps
        extra,          // rows another part of the window adds on top (the MTP block)
    };
    enum Role {
        RowKindRole = Qt::UserRole + 100, // RowKind as int
        DepthRole,                        // 0 for a device row, 1 below it, 2 inside a group
        DeviceIdRole,                     // QUuid of the row's device or card
        FileRole,                         // the file path of a file, activity or entry row
        MountPathRole,                    // the device's volume, or the card's for a card row
        IsCardRole,                       // bool: the row belongs to a card shown on its own
        SecondLineRole,                   // a device row's free space ("12.3 GB free"); absent when unknown
        EjectingRole,                     // bool: the device row's eject is under way
        WrapsRole,                        // bool: the text wraps over as many lines as it needs
    };

    // Follows the watcher's lists; the free space comes from `freeSpace` (the volume's by default),
    // the cards that stand alone from `cards` (one that reads USB keys when none is given).
    explicit DevicesSectionModel(VolumeWatcher *watcher, QObject *parent = nullptr,
                                 StandaloneCardFinder *cards = nullptr);
    ~DevicesSectionModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    RowKind rowKind(const QModelIndex &index) const;
    // The first row of a kind (and device, when given), depth first; invalid when there is none.
    QModelIndex findRow(RowKind kind, const QUuid &device = {}) const;
    // Every row, depth first, indented four spaces per level; for tests and logs.
    QStringList texts() const;
    // The entry of an entry row.
    std::optional<DeviceContents::Item> itemAt(const QModelIndex &index) const;
    // The record of a device or card row, or of the row a row belongs to.
    std::optional<GarminDevice> deviceAt(const QModelIndex &index) const;
    StandaloneCardFinder &cardFinder() const { return *m_cards; }
    // The drives and cards that have rows of their own, in the rows' order.
    QList<GarminDevice> shownDrives() const;
    // What they are called everywhere (their rows, the Send menu, the send results), by id.
    QHash<QUuid, QString> displayNames() const { return GarminDevice::displayNames(shownDrives()); }

    // Reads the devices' entries and free space again (after a send, a delete, the maps sheet).
    void reload();
    // Whether a device's read is under way; `contentsRead` follows when the last one is shown.
    bool isReading() const { return !m_reads.isEmpty() || m_publishQueued; }
    // The eject of a device runs (its eject control is disabled meanwhile).
    void setEjecting(const QUuid &device, bool ejecting);
    // The device file being previewed: its file row is marked.
    void setSelectedFile(const QString &path);

    // Rows above everything else, rebuilt with the rest; the MTP block puts its rows here.
    struct ExtraRow
    {
        QString key;
        QString text;
        QString symbol;
        QString toolTip;
        QVariant payload;
        std::vector<ExtraRow> children;
    };
    std::function<std::vector<ExtraRow>()> extraRows;
    // Whether the extra rows count as connected devices (they hide the empty state).
    std::function<bool()> extraRowsAreDevices;
    static constexpr int ExtraPayloadRole = Qt::UserRole + 120;

    // Asked on a worker, so it must not touch objects of the window's thread.
    std::function<std::optional<qint64>(const QString &mountPath)> freeSpace;

public Q_SLOTS:
    void rebuild();

Q_SIGNALS:
    // Every read asked for has been shown in the rows.
    void contentsRead();

private:
    struct Row;
    Row *rowOf(const QModelIndex &index) const;
    QModelIndex indexOf(const Row *row) const;
    void appendDevice(const GarminDevice &device, bool isCard, const QString &name);
    void appendExtra(Row *parent, const ExtraRow &extra);
    // Starts a read of the device unless the one under way reads the same files.
    void read(const GarminDevice &device);
    // Tells the tree of rows that kept their key but show something else now.
    void announceChanged(const QHash<QString, QStringList> &before);
    QHash<QString, QStringList> shownTexts() const;

    QPointer<VolumeWatcher> m_watcher;
    StandaloneCardFinder *m_cards = nullptr;
    std::unique_ptr<Row> m_root;
    // What the last finished read of each device found.
    struct Contents
    {
        QStringList files;
        QList<DeviceContents::Item> items;
        std::optional<qint64> freeBytes;
        bool stale = false; // a reload asked for a new read
    };
    QHash<QUuid, Contents> m_contents;
    // The reads under way: what each reads, and the flag that stops it.
    struct Read
    {
        QStringList files;
        quint64 generation = 0;
        std::shared_ptr<std::atomic<bool>> stop;
    };
    QHash<QUuid, Read> m_reads;
    quint64 m_generation = 0;
    bool m_publishQueued = false; // a finished read waits for the next turn to be shown
    bool m_announceRead = false;  // a read began since `contentsRead` was last said
    // Filled while the rows are built: the devices shown, and those to read once they stand.
    QSet<QUuid> m_shownDevices;
    QList<GarminDevice> m_toRead;
    QSet<QUuid> m_ejecting;
    QString m_selectedFile;
};

} // namespace fq
