#pragma once

// The inspector column: the panels of what the window has selected, stacked in library order,
// or the chosen trip, a previewed device file, or "Nothing selected". It reads the window's
// state and rebuilds once per event-loop turn after something it shows changed, keeping the
// panel of every entry that stays (so focus and half-typed names survive). Panels are made only
// as they scroll into view: ten thousand selected waypoints cost ten thousand numbers, not
// ten thousand panels.

#include "state/appstate.h"
#include "state/libraryitem.h"
#include "inspector/inspectorenvironment.h"
#include "inspector/inspectorselection.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;
class QStackedWidget;

namespace fq {

class EmptyStateView;
class Track;
class Trip;

// The item stack inside the scroll area; it places panels itself and makes them lazily.
class InspectorItemColumn : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spacing = 12;
    static constexpr int padding = 12;
    using Maker = std::function<QWidget *(const InspectorSelection::Entry &, QWidget *parent)>;

    InspectorItemColumn(QScrollArea *scroll, Maker maker);

    // Keeps the panels of entries whose key and model stay; drops the rest.
    void setEntries(const QList<InspectorSelection::Entry> &entries);
    // A change of a stack whose entries carry their positions: takes out the entries at the
    // positions `gone` and puts in `added` at theirs (a position already held keeps its entry).
    // The work follows the change; place() then shows it.
    void changeEntries(const QList<qsizetype> &gone, QList<InspectorSelection::Entry> added);
    // The card over several tracks first, or not at all (place() then shows it).
    void showMultiTrackCard(bool shown);
    // The tracks' identities among the entries, in order.
    QList<ObjectId> trackKeys() const;
    // Forgets the panel of one entry so the next placement makes it anew.
    void dropPanel(ObjectId key);
    qsizetype entryCount() const { return qsizetype(m_entries.size()); }
    qsizetype builtPanelCount() const;
    QWidget *panel(ObjectId key) const;
    // The keys of the entries, in order.
    QList<ObjectId> keys() const;
    // Makes the panels in (or near) the visible part and places every made panel.
    void place();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Slot
    {
        InspectorSelection::Entry entry;
        const void *model = nullptr;
        QPointer<QWidget> panel;
        int top = 0;
        int height = 0;
    };
    int measure(const Slot &slot, int width) const;
    void schedulePlace();
    static Slot slotFor(const InspectorSelection::Entry &entry);
    static void dropSlotPanel(Slot &slot);

    QScrollArea *m_scroll;
    Maker m_maker;
    std::vector<Slot> m_entries;
    int m_total = 0;
    bool m_placePending = false;
};

class InspectorView : public QWidget
{
    Q_OBJECT
public:
    using PanelFactory =
        std::function<QWidget *(const LibraryItem &, const InspectorEnvironment &, QWidget *)>;
    using TracksFactory =
        std::function<QWidget *(const QList<Track *> &, const InspectorEnvironment &, QWidget *)>;
    using TripFactory = std::function<QWidget *(Trip &, const InspectorEnvironment &, QWidget *)>;

    explicit InspectorView(const InspectorEnvironment &environment, QWidget *parent = nullptr);
    ~InspectorView() override;

    const InspectorEnvironment &environment() const { return m_env; }

    // One panel factory per item kind (the view starts with the name cards of folders and lists and
    // the details of waypoints, tracks and routes) and the trip detail, which the content view gives.
    void setPanelFactory(LibraryItem::Kind kind, PanelFactory factory);
    void setTripFactory(TripFactory factory);

    InspectorSelection::Content content() const { return m_content; }
    // Rebuilds now instead of on the next turn (tests, and before a grab).
    void rebuildNow();

    EmptyStateView *emptyState() const { return m_empty; }
    InspectorItemColumn *itemColumn() const { return m_column; }
    QScrollArea *itemScroll() const { return m_scroll; }
    // The trip detail or device preview while it shows; null otherwise.
    QWidget *currentDetail() const { return m_detail; }
    QWidget *panel(ObjectId key) const;

    // The drop of library rows, as the widget's drop handler runs it.
    bool acceptLibraryItemDrop(const QList<LibraryItemTransfer> &payloads);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    // Brings the item stack in step with the selection's change alone.
    void changeStack(const QSet<ObjectId> &changed);
    void followTracks(const QList<ObjectId> &trackIds);
    QWidget *makePanel(const InspectorSelection::Entry &entry, QWidget *parent);
    void showDetail(QWidget *detail);
    void applyBackground();

    InspectorEnvironment m_env;
    QHash<int, PanelFactory> m_factories;
    TracksFactory m_multiTrackFactory;
    TripFactory m_tripFactory;
    InspectorSelection::Content m_content = InspectorSelection::Content::empty;
    bool m_rebuildPending = false;
    // The selection's changes since the last rebuild; the stack is built anew when they are not
    // known or when something else it shows changed.
    SelectionChanges m_selectionChanges;
    bool m_stackStale = true;
    QList<ObjectId> m_multiTrackIds;
    ObjectId m_shownTrip = 0;

    QStackedWidget *m_pages;
    EmptyStateView *m_empty;
    QScrollArea *m_scroll;
    InspectorItemColumn *m_column;
    QWidget *m_detailPage;
    QPointer<QWidget> m_detail;
};

} // namespace fq
