#pragma once

// The left column of the main window: "Search library" on top, then one tree over the library
// (folders, lists and their waypoints, tracks and routes), the trips and the devices, and a slot
// at the bottom for the send results. The tree's selection is the window's selection; picking one
// item asks the map to zoom to it. Rows are renamed in place (double click or the rename command),
// shown or hidden with their eye, dragged and dropped, and carry their context menus.

#include "library/librarymodel.h"
#include "sidebar/sidebaractions.h"

#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QMenu;
class QMimeData;
class QProgressDialog;
class QTimer;
class QToolButton;
class QUndoStack;
class QVBoxLayout;

namespace fq {

class AppState;
class GPXList;
class LibraryCreationCommands;
class LibraryExpansion;
class ModelContext;
class OpenPanelPicker;
class SidebarImportRunner;
struct BaseCampImportResult;
struct ImportReport;
struct PendingImport;
class SidebarAlertHost;
class SidebarRowDelegate;
class SidebarTreeModel;
class UndoRegistrar;
class UndoWindowState;

// What the window hands the sidebar.
struct SidebarEnvironment
{
    AppState *state = nullptr;
    ModelContext *context = nullptr;
    QUndoStack *undoStack = nullptr;
    UndoWindowState *undoState = nullptr;
    UndoRegistrar *undo = nullptr;
    // Where open rows are kept; the process-wide one when none is given.
    LibraryExpansion *expansion = nullptr;
};

// The tree itself: drags and drops of rows go through the sidebar.
class SidebarTreeView : public QTreeView
{
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    bool isEditing() const { return state() == EditingState; }
    // Where a row's disclosure arrow takes clicks (empty for rows that cannot open), in the
    // viewport's coordinates.
    QRect disclosureRect(const QModelIndex &index) const;

    std::function<QMimeData *(const QModelIndex &)> dragPayload;
    std::function<Qt::DropAction(const QModelIndex &, const QMimeData *, Qt::KeyboardModifiers)> dropAction;
    std::function<bool(const QModelIndex &, const QMimeData *, Qt::KeyboardModifiers)> drop;
    std::function<void(const QModelIndex &)> dropTargetChanged;

protected:
    // The delegate draws the selection as a rounded band instead of the style's flat row.
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Only the disclosure arrow, never a selection colour.
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Rows joined from other parts of the window (the devices) are never part of the library's
    // selection: clicking or moving to one leaves the selection as it is.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    // Rows whose text wraps take another height at another width.
    void resizeEvent(QResizeEvent *event) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    void updateDrag(QDropEvent *event);
};

class SidebarView : public QWidget
{
    Q_OBJECT
public:
    explicit SidebarView(const SidebarEnvironment &environment, QWidget *parent = nullptr);
    ~SidebarView() override;

    SidebarTreeModel &model() const { return *m_model; }
    SidebarTreeView *tree() const { return m_tree; }
    QLineEdit *searchField() const { return m_search; }
    SidebarRowDelegate *delegate() const { return m_delegate; }
    SidebarAlertHost &alerts() const { return *m_alerts; }
    // Where the send results panel goes (below the tree, which scrolls above it).
    QWidget *bottomSlot() const { return m_bottomSlot; }

    // Devices the "Send to Device" entries offer, and what they call.
    void setConnectedDevices(std::function<QList<SidebarDevice>()> devices) { m_devices = std::move(devices); }
    void setSendHook(SidebarSendHook hook) { m_send = std::move(hook); }
    // Files dropped on a folder row: true when taken.
    void setFolderFileDrop(std::function<bool(const QMimeData *, Folder *)> drop) { m_folderFileDrop = std::move(drop); }
    // Files dropped anywhere else on the sidebar (a null folder: the top level); list rows refuse them.
    void setFileDrop(std::function<bool(const QMimeData *, Folder *)> drop) { m_fileDrop = std::move(drop); }

    // Library items dropped on a row of a joined section (a device row): whether it takes them,
    // and the drop itself (true when taken).
    void setJoinedDrop(std::function<bool(const QModelIndex &, const QMimeData *)> accepts,
                       std::function<bool(const QModelIndex &, const QMimeData *)> drop)
    {
        m_joinedDropAccepts = std::move(accepts);
        m_joinedDrop = std::move(drop);
    }

    // The header's Import menu, its pickers and the import road behind them.
    QToolButton *importButton() const { return m_importButton; }
    OpenPanelPicker &filePicker() const { return *m_filePicker; }
    OpenPanelPicker &folderPicker() const { return *m_folderPicker; }
    SidebarImportRunner &importer() const { return *m_importer; }
    // The progress dialog of a long import run, while it shows.
    QProgressDialog *importProgress() const;
    // How long a run goes before the progress dialog shows (half a second).
    void setImportProgressDelay(int milliseconds);
    // "Collapse all" of the Library header (shown while any folder or list exists).
    QToolButton *collapseAllButton() const;
    // The empty library's placeholder, while the library is empty and the search field too.
    QWidget *emptyLibraryView() const;

    // The row's context menu (owned by the caller); none for rows without one.
    QMenu *contextMenuFor(const QModelIndex &index, QWidget *parent = nullptr);

    // Opens the rename field on a row showing the item: the current row, else the first. While
    // the item's field is open already, it starts over from the current name.
    bool beginRename(ObjectId id);
    // Opens and scrolls to a list's row and the folders above it.
    void revealList(const GPXList &list);
    // Links lists to folders and lists the library again (what showing the column does).
    void synchronise();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void connectState();
    void observeCommands();
    void scheduleFilter();
    void syncItems();
    void applyExpansion();
    void applyExpansion(const QModelIndex &parent);
    void pushSelectionToState();
    void pullSelectionFromState();
    void followSelectionChange();
    void refreshVisibility();
    void rowExpanded(const QModelIndex &index, bool expanded);
    void commitRename(const QModelIndex &index, const QString &text);
    void requestRenameAfterDoubleClick();
    bool pressEye(const QModelIndex &index);
    QList<LibraryModel *> libraryModels() const;
    void addSendSection(QMenu *menu, const LibraryItem &row);
    void addItemEntries(QMenu *menu, const LibraryItem &item);
    void addFolderEntries(QMenu *menu, Folder &folder);
    void addListEntries(QMenu *menu, GPXList &list);
    void postDelete(ObjectId id);
    void buildImport();
    void updateLibraryChrome();
    void moveItem(ObjectId id, qint64 delta);
    void presentPendingImport(const PendingImport &pending);
    void presentImportReport(const ImportReport &report);
    void presentBaseCampReport(const BaseCampImportResult &report);
    void importBusyChanged(bool busy);
    QMimeData *dragPayload(const QModelIndex &index);
    Qt::DropAction dropActionFor(const QModelIndex &index, const QMimeData *data, Qt::KeyboardModifiers modifiers);
    bool dropOn(const QModelIndex &index, const QMimeData *data, Qt::KeyboardModifiers modifiers);
    std::optional<LibraryItem> itemFor(const QModelIndex &index) const;

    SidebarEnvironment m_env;
    AppState &m_state;
    ModelContext &m_context;
    SidebarTreeModel *m_model;
    SidebarTreeView *m_tree;
    SidebarRowDelegate *m_delegate;
    QLineEdit *m_search;
    QWidget *m_bottomSlot;
    std::unique_ptr<SidebarAlertHost> m_alerts;
    std::unique_ptr<LibraryCreationCommands> m_creation;
    std::function<QList<SidebarDevice>()> m_devices;
    SidebarSendHook m_send;
    std::function<bool(const QMimeData *, Folder *)> m_folderFileDrop;
    std::function<bool(const QMimeData *, Folder *)> m_fileDrop;
    std::function<bool(const QModelIndex &, const QMimeData *)> m_joinedDropAccepts;
    std::function<bool(const QModelIndex &, const QMimeData *)> m_joinedDrop;
    QToolButton *m_importButton = nullptr;
    OpenPanelPicker *m_filePicker = nullptr;
    OpenPanelPicker *m_folderPicker = nullptr;
    SidebarImportRunner *m_importer = nullptr;
    QTimer *m_progressDelay = nullptr;
    QPointer<QProgressDialog> m_progress;
    QString m_progressFile;
    int m_progressNumber = 0;
    int m_progressCount = 0;
    QPointer<QWidget> m_libraryHeader;
    QPointer<QToolButton> m_collapseAll;

    bool m_filterScheduled = false;
    bool m_applyingSelection = false;
    // Whether the tree's rows show the state's selection as of m_selectionRevisionInStep.
    bool m_selectionInStep = false;
    quint64 m_selectionRevisionInStep = 0;
    bool m_applyingExpansion = false;
    bool m_swallowRelease = false;
};

} // namespace fq
