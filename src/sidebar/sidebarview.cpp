/*
 * Draws the library sidebar's tree and keeps it in step with the application state. Changes in the
 * store reach the state's item list through syncItems, while the model updates its own rows and
 * then has the view restore expansion, selection and header widgets. Selection flows both ways
 * between tree and state, and expansion between tree and LibraryExpansion; the flags
 * m_applyingSelection and m_applyingExpansion stop each change from echoing back. The tree widget
 * knows nothing of the library: it asks hooks, set by the sidebar, about drags and drops. Menu
 * entries and keys mostly post commands on the shared bus, some of which come back here.
 */
#include "sidebar/sidebarview.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/tourcontroller.h"
#include "widgets/appcolors.h"
#include "widgets/mnemonics.h"
#include "widgets/openpanelpicker.h"
#include "widgets/symbolicon.h"
#include "library/droptarget.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarycreation.h"
#include "library/undoregistrar.h"
#include "library/libraryitempayload.h"
#include "library/librarymoves.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"
#include "sidebar/importreportviews.h"
#include "sidebar/librarycreationmenu.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/libraryitemsync.h"
#include "sidebar/selectiontargets.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebaralerthost.h"
#include "sidebar/sidebarimport.h"
#include "sidebar/sidebarrowdelegate.h"
#include "sidebar/sidebartreecommands.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

using K = SidebarTreeModel::NodeKind;

// --- the tree -----------------------------------------------------------------------------------

void SidebarTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Works on a copy of the option without the selected state, then paints in two passes: the
    // base class draws the item part while the indent is clipped away, and drawBranches draws the
    // arrow into the indent afterwards without that clip.
    QStyleOptionViewItem plain = option;
    plain.state &= ~QStyle::State_Selected;
    // The tree fills the indent of a selected row with the selection colour whatever the option
    // says: it draws the item part only, and the arrow goes in the indent on its own.
    const QRect item = visualRect(index);
    // The indent is what the row's rectangle has beyond the item. With a row from x 0 to 299 and
    // an item starting at 28, the indent becomes 0 to 27, since QRect's right edge is inclusive.
    // In a right-to-left layout it lies on the other side of the item.
    QRect branches = option.rect;
    if (isRightToLeft())
        branches.setLeft(item.right() + 1);
    else
        branches.setRight(item.left() - 1);
    // An item that fills its row leaves no indent to keep clear, so the base class can draw the
    // row without a clip.
    if (branches.isEmpty()) {
        QTreeView::drawRow(painter, plain, index);
        return;
    }
    painter->save();
    // The base class calls drawBranches too. With the indent cut out of the clip that call leaves
    // no mark, and the arrow is painted once, by the call after restore().
    painter->setClipRegion(QRegion(option.rect).subtracted(branches), Qt::IntersectClip);
    QTreeView::drawRow(painter, plain, index);
    painter->restore();
    drawBranches(painter, branches, index);
}

// Joined rows answer NoUpdate, so clicking or moving onto one leaves the selected library items as
// they are, though the row can still become the current one. Other rows and an invalid index keep
// the tree's usual behaviour.
QItemSelectionModel::SelectionFlags SidebarTreeView::selectionCommand(const QModelIndex &index,
                                                                      const QEvent *event) const
{
    if (index.isValid() && K(index.data(SidebarTreeModel::KindRole).toInt()) == K::joined)
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

QRegion SidebarTreeView::visualRegionForSelection(const QItemSelection &selection) const
{
    // The tree finds each range's place by walking its rows from the top of the view: with many
    // ranges (every other waypoint of a big list) repainting what is in view costs far less.
    constexpr qsizetype manyRanges = 64;
    // Exactly 64 ranges still go to the base class and 65 return the whole viewport. The result
    // decides just what is repainted, so a region that is too large costs some painting but leaves
    // no stale row behind.
    if (selection.size() > manyRanges)
        return QRegion(viewport()->rect());
    return QTreeView::visualRegionForSelection(selection);
}

// A new width makes the tree lay out its rows and measure their heights again, while a change of
// height alone does not. The layout is put off to the event loop, so several resizes in one turn
// share one layout.
void SidebarTreeView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    if (event->oldSize().width() != event->size().width())
        scheduleDelayedItemsLayout();
}

// The arrow's rectangle, used both to draw it and, in eventFilter, to tell a double click on it
// from one on the row. It is empty for a row without children, which therefore has no arrow to
// draw or hit.
QRect SidebarTreeView::disclosureRect(const QModelIndex &index) const
{
    if (!model() || !model()->hasChildren(index) || !itemsExpandable())
        return {};
    // The last step of the row's indent, where the tree opens and closes the row on a press.
    const QRect item = visualRect(index);
    const int indent = indentation();
    // With an indentation of 14 and an item starting at x 42, the arrow's cell covers 28 to 41.
    // From right to left it starts just past the item's right edge instead.
    return QRect(isRightToLeft() ? item.right() + 1 : item.left() - indent, item.top(), indent,
                 item.height());
}

// Draws the arrow alone, without connecting lines. The rectangle passed in is ignored: the place
// comes from disclosureRect, so the arrow stays where a press on it is looked for.
void SidebarTreeView::drawBranches(QPainter *painter, const QRect &, const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = disclosureRect(index);
    if (option.rect.isEmpty())
        return;
    // A device row's arrow stands beside its first line, not between its two.
    if (const QRect eject = SidebarRowDelegate::ejectRect(visualRect(index), index); !eject.isEmpty())
        option.rect.moveTop(eject.center().y() - option.rect.height() / 2);
    // Assigned rather than added to, so whatever state the view put into the option does not reach
    // the arrow. What the style needs to know (open, enabled, active window) is added back one by
    // one below.
    option.state = QStyle::State_Item | QStyle::State_Children;
    if (isExpanded(index))
        option.state |= QStyle::State_Open;
    if (isEnabled())
        option.state |= QStyle::State_Enabled;
    if (window()->isActiveWindow())
        option.state |= QStyle::State_Active;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, painter, this);
}

// Replaces the base class's drag, which would ask the model for the data and remove the source
// rows after a move. Here the hook makes the data from the current row, and the result of exec is
// not used: whoever takes the drop changes the store, and the rows follow from that.
void SidebarTreeView::startDrag(Qt::DropActions)
{
    const QModelIndex index = currentIndex();
    QMimeData *data = index.isValid() && dragPayload ? dragPayload(index) : nullptr;
    if (!data)
        return;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data. Without a payload the method has already returned, so
    // no empty drag is ever started.
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

// Runs on each move of the drag, so the action follows both the row under the pointer and the
// modifier keys held at that moment. A refused row is reported as an invalid index, which takes
// the outline off the row that had it.
void SidebarTreeView::updateDrag(QDropEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const Qt::DropAction action =
        dropAction ? dropAction(index, event->mimeData(), event->modifiers()) : Qt::IgnoreAction;
    if (dropTargetChanged)
        dropTargetChanged(action == Qt::IgnoreAction ? QModelIndex() : index);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // The action is set explicitly because acceptProposedAction would take the one the source
    // proposes, not the one the row chose, such as a copy where a move was proposed.
    event->setDropAction(action);
    event->accept();
}

// A widget that ignores the enter event gets no move events for that drag, so a refusal here is
// final, while an acceptance can still be taken back over any single row by updateDrag.
void SidebarTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    // Anything of ours or a file may find a row; the rows decide as the drag moves.
    if (LibraryItemTransfer::fromMimeData(event->mimeData()) || event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    updateDrag(event);
}

void SidebarTreeView::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (dropTargetChanged)
        dropTargetChanged({});
    QTreeView::dragLeaveEvent(event);
}

// No leave event follows a drop, so the outline has to be cleared here as well. That happens
// before the hook runs, as the drop may change the rows.
void SidebarTreeView::dropEvent(QDropEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (dropTargetChanged)
        dropTargetChanged({});
    if (drop && drop(index, event->mimeData(), event->modifiers()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// --- the sidebar --------------------------------------------------------------------------------

SidebarView::SidebarView(const SidebarEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_env(environment), m_state(*environment.state), m_context(*environment.context),
      m_model(new SidebarTreeModel(*environment.context, this)), m_tree(new SidebarTreeView(this)),
      m_delegate(new SidebarRowDelegate(this)), m_search(new QLineEdit(this)), m_bottomSlot(new QWidget(this)),
      m_alerts(std::make_unique<SidebarAlertHost>(this))
{
    setObjectName(QStringLiteral("sidebarView"));
    // Must come before connectState, which connects to the object that expansion() returns: set
    // later, the view would go on listening to the earlier one.
    m_model->setExpansion(m_env.expansion);
    // The undo state is dereferenced here, as the state and context are in the initialiser list,
    // so the environment must supply all three.
    m_creation = std::make_unique<LibraryCreationCommands>(m_context, *m_env.undoState, m_env.undo);
    m_creation->setRevealList([this](const GPXList &list) { revealList(list); });
    // The order matters: buildLayout makes the import button and gives the tree its model,
    // buildImport hangs its menu on that button and fills in the header row, and only then are
    // state and commands connected to handlers that use these parts.
    buildLayout();
    buildImport();
    connectState();
    observeCommands();
    // The model starts with no visible items, so the eyes need one explicit update before the
    // state first announces a change.
    refreshVisibility();
}

SidebarView::~SidebarView()
{
    // The bus is shared and its handlers capture this view, so they have to go before the view
    // does.
    CommandBus::shared().removeObservers(this);
}

void SidebarView::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const auto paper = [](bool dark) { return AppColors::paper2(dark); };
    AppColors::keepColours(this, {QPalette::Window, QPalette::Base}, paper);
    setAutoFillBackground(true);

    m_search->setObjectName(QStringLiteral("sidebarSearch"));
    m_search->setPlaceholderText(tr("Search library"));
    m_search->setClearButtonEnabled(true);
    QAction *magnifier = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    // The icon is rendered in one fixed colour, so it is made again from the current palette
    // rather than recoloured by the style.
    AppColors::followPalette(m_search, [this, magnifier] {
        magnifier->setIcon(symbolIcon(QStringLiteral("magnifyingglass"),
                                      AppColors::muted(AppColors::isDark(m_search->palette()))));
    });
    auto *searchRow = new QWidget(this);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 8, 8, 4);
    searchLayout->setSpacing(6);
    searchLayout->addWidget(m_search, 1);
    m_importButton = new QToolButton(searchRow);
    m_importButton->setObjectName(QStringLiteral("sidebarImportButton"));
    m_importButton->setText(tr("Import"));
    m_importButton->setIcon(symbolIcon(QStringLiteral("plus")));
    m_importButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_importButton->setToolTip(tr("Import GPS data"));
    m_importButton->setPopupMode(QToolButton::InstantPopup);
    m_importButton->setAutoRaise(true);
    searchLayout->addWidget(m_importButton);
    layout->addWidget(searchRow);
    connect(m_search, &QLineEdit::textChanged, this, &SidebarView::scheduleFilter);

    m_tree->setObjectName(QStringLiteral("sidebarTree"));
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(m_delegate);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setIndentation(14);
    m_tree->setUniformRowHeights(false);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setMouseTracking(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing starts from code alone, through beginRename, which has to settle the row, the
    // scrolling and an editor that is already open before it calls edit().
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click on a library row means rename, so it must not open or close the row as well.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setAnimated(false);
    m_tree->setAutoScroll(true);
    // Per row: a pixel range would need the height of every row, 100,000 of them when all is open.
    m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->setDragEnabled(true);
    m_tree->setAcceptDrops(true);
    // The tree's own indicator stays off because the delegate outlines the target row, as told by
    // dropTargetChanged below.
    m_tree->setDropIndicatorShown(false);
    m_tree->setDragDropMode(QAbstractItemView::DragDrop);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    AppColors::keepColours(m_tree, {QPalette::Window, QPalette::Base}, paper);
    m_tree->viewport()->setAutoFillBackground(true);
    // Mouse events of an item view arrive at its viewport, so that is where eventFilter has to
    // listen to catch presses on the eyes before the tree does.
    m_tree->viewport()->installEventFilter(this);
    layout->addWidget(m_tree, 1);
    // The Delete key deletes the selected rows, after the same question as Edit > Delete. Only
    // while the tree itself has the focus: a rename's field keeps the key for its text.
    auto *deleteKey = new QShortcut(QKeySequence::Delete, m_tree);
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        // Asks the state rather than the tree, so items selected out of sight, in closed rows or
        // on the map, count as well.
        if (!m_state.selectedItems().isEmpty())
            CommandBus::shared().post(QStringLiteral("FernquarryDeleteSelection"));
    });

    m_bottomSlot->setObjectName(QStringLiteral("sidebarBottomSlot"));
    auto *bottom = new QVBoxLayout(m_bottomSlot);
    bottom->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bottomSlot);

    m_delegate->setCommit([this](const QModelIndex &index, const QString &text) { commitRename(index, text); });
    m_tree->dragPayload = [this](const QModelIndex &index) { return dragPayload(index); };
    m_tree->dropAction = [this](const QModelIndex &index, const QMimeData *data, Qt::KeyboardModifiers modifiers) {
        return dropActionFor(index, data, modifiers);
    };
    m_tree->drop = [this](const QModelIndex &index, const QMimeData *data, Qt::KeyboardModifiers modifiers) {
        return dropOn(index, data, modifiers);
    };
    m_tree->dropTargetChanged = [this](const QModelIndex &index) {
        // Only folder and list rows light up; a drop on the rest of the sidebar shows no outline.
        const K kind = m_model->kindOf(index);
        // Joined rows are outlined too when they accept the drag. An invalid index, sent for a
        // refused row or at the end of the drag, removes the outline.
        m_delegate->setDropTarget(kind == K::folder || kind == K::list || kind == K::joined ? index : QModelIndex());
        // The delegate merely remembers the index; without a repaint both the old and the new row
        // would keep their previous look.
        m_tree->viewport()->update();
    };

    // These signals also fire when the code itself opens or closes rows. rowExpanded tells the two
    // apart by m_applyingExpansion.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex &index) { rowExpanded(index, true); });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &index) { rowExpanded(index, false); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = m_tree->indexAt(pos);
        if (QMenu *menu = contextMenuFor(index, this)) {
            // popup returns at once, so the menu cannot be deleted here; it deletes itself on
            // closing instead of piling up under the view.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_tree->viewport()->mapToGlobal(pos));
        }
    });
    // setModel above created this selection model. Giving the tree another model would replace it,
    // and this connection would have to be made again.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SidebarView::pushSelectionToState);
    // Expansion comes first because opening rows makes their children, and the selection can be
    // shown only on rows that exist. The header and placeholder go last, once the section has its
    // final rows.
    connect(m_model, &SidebarTreeModel::structureUpdated, this, [this] {
        applyExpansion();
        pullSelectionFromState();
        updateLibraryChrome();
    });
}

void SidebarView::buildImport()
{
    auto *menu = new QMenu(m_importButton);
    menu->setObjectName(QStringLiteral("sidebarImportMenu"));
    menu->addAction(tr("Import…"), this, [this] { m_filePicker->setPresented(true); });
    menu->addAction(tr("Import BaseCamp folder…"), this, [this] { m_folderPicker->setPresented(true); });
    m_importButton->setMenu(menu);

    OpenPanelPicker::Options files;
    files.title = tr("Import");
    files.extensions = {QStringLiteral("gpx"), QStringLiteral("kml"), QStringLiteral("kmz"), QStringLiteral("fit")};
    files.filterName = tr("GPS files");
    files.multiple = true;
    m_filePicker = new OpenPanelPicker(this, files, this);
    OpenPanelPicker::Options folder;
    folder.title = tr("Import BaseCamp folder");
    folder.folders = true;
    m_folderPicker = new OpenPanelPicker(this, folder, this);

    // An import records no step: what was undone before it is not redone over the new lists.
    m_importer = new SidebarImportRunner(
        m_state, m_context,
        [this] {
            forgetRedo(m_env.undo);
            syncItems();
        },
        this);
    connect(m_filePicker, &OpenPanelPicker::picked, this, [this](const QStringList &paths) {
        m_importer->handlePickedFiles(paths);
    });
    connect(m_folderPicker, &OpenPanelPicker::presentedChanged, this, [](bool presented) {
        // Even when the user then cancels: a tour step waits for the chooser itself.
        if (presented)
            TourController::shared().report(TourEvent::baseCampFolderChooserOpened);
    });
    connect(m_folderPicker, &OpenPanelPicker::picked, this, [this](const QStringList &paths) {
        // The picker reports a list even when it picks a folder; one folder is imported, and an
        // empty pick does nothing.
        if (!paths.isEmpty())
            m_importer->handlePickedFolder(paths.first());
    });
    connect(m_importer, &SidebarImportRunner::lookAlikes, this, &SidebarView::presentPendingImport);
    connect(m_importer, &SidebarImportRunner::importReported, this, &SidebarView::presentImportReport);
    connect(m_importer, &SidebarImportRunner::baseCampReported, this, &SidebarView::presentBaseCampReport);
    connect(m_importer, &SidebarImportRunner::busyChanged, this, &SidebarView::importBusyChanged);
    // The values are kept even when no dialog is up, because the delayed dialog starts from them
    // when it opens.
    connect(m_importer, &SidebarImportRunner::progress, this, [this](const QString &fileName, int number, int count) {
        m_progressFile = fileName;
        m_progressNumber = number;
        m_progressCount = count;
        if (m_progress) {
            m_progress->setMaximum(count);
            // The bar counts the files before the current one: with number 3 of 5 it stands at 2.
            m_progress->setValue(number - 1);
            m_progress->setLabelText(tr("Importing ") + fileName + QStringLiteral("…"));
        }
    });
    // An import that ends within half a second shows no dialog at all, which spares the user a
    // window that only flashes up.
    m_progressDelay = new QTimer(this);
    m_progressDelay->setSingleShot(true);
    m_progressDelay->setInterval(500);
    connect(m_progressDelay, &QTimer::timeout, this, [this] {
        // Nothing to open when the import has ended in the meantime or a dialog is already up.
        if (!m_importer->isBusy() || m_progress)
            return;
        // A range from 0 to 0 would turn the bar into a busy indicator. If no progress has been
        // reported yet, the count is 0 and the range becomes 0 to 1, with the value held at 0
        // rather than -1.
        auto *dialog = new QProgressDialog(tr("Importing ") + m_progressFile + QStringLiteral("…"), tr("Cancel"), 0,
                                           std::max(1, m_progressCount), window());
        dialog->setObjectName(QStringLiteral("importProgress"));
        dialog->setWindowTitle(tr("Import"));
        dialog->setWindowModality(Qt::WindowModal);
        // The dialog would otherwise close or reset itself on reaching its maximum. Its life ends
        // in importBusyChanged.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        // The wait has already been spent in m_progressDelay; the dialog's own delay would be
        // added on top of it.
        dialog->setMinimumDuration(0);
        dialog->setValue(std::max(0, m_progressNumber - 1));
        connect(dialog, &QProgressDialog::canceled, this, [this, dialog] {
            m_importer->cancel();
            dialog->setLabelText(tr("Stopping after ") + m_progressFile + QStringLiteral("…"));
        });
        m_progress = dialog;
        dialog->show();
    });
    updateLibraryChrome();
}

// Brackets an import. The start clears what the last import left, so a dialog opened before the
// first progress report does not name an old file; the end stops the timer, so a short import
// cannot open its dialog afterwards.
void SidebarView::importBusyChanged(bool busy)
{
    if (busy) {
        m_progressFile.clear();
        m_progressNumber = 0;
        m_progressCount = 0;
        m_progressDelay->start();
        return;
    }
    m_progressDelay->stop();
    if (QProgressDialog *dialog = m_progress) {
        // The pointer is cleared first, so a progress report that arrives now is stored but no
        // longer touches the closing dialog. deleteLater keeps the dialog alive should one of its
        // own calls still be running.
        m_progress = nullptr;
        dialog->hide();
        dialog->deleteLater();
    }
}

void SidebarView::presentPendingImport(const PendingImport &pending)
{
    // Carries the answer from the message box to the closure that runs once the box is gone. It
    // starts as false, so closing the box in any way other than the import button drops the
    // import. Both closures share it because they outlive this call.
    auto proceed = std::make_shared<bool>(false);
    m_alerts->present(
        SidebarAlertHost::importAgain,
        [pending, proceed](QWidget *window) {
            auto *box = new QMessageBox(QMessageBox::Warning, tr("Import again?"), pending.message,
                                        QMessageBox::NoButton, window);
            box->setObjectName(QStringLiteral("importAgain"));
            QPushButton *anyway = box->addButton(tr("Import Anyway"), QMessageBox::AcceptRole);
            anyway->setObjectName(QStringLiteral("importAnyway"));
            QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
            // Cancel answers both Return and Escape, so importing the same data twice takes a
            // deliberate click.
            box->setDefaultButton(cancel);
            box->setEscapeButton(cancel);
            QObject::connect(box, &QMessageBox::buttonClicked, box,
                             [anyway, proceed](QAbstractButton *button) { *proceed = button == anyway; });
            return box;
        },
        [pending, proceed] {
            // The prompt has gone; only "Import Anyway" runs the postponed import.
            if (*proceed && pending.proceed)
                pending.proceed();
        });
}

void SidebarView::presentImportReport(const ImportReport &report)
{
    // The report is copied into the closure, since the alert may have to wait for its turn and
    // open after the caller's report is gone.
    m_alerts->present(SidebarAlertHost::importReport,
                      [report](QWidget *window) { return new ImportReportView(report, window); });
}

void SidebarView::presentBaseCampReport(const BaseCampImportResult &report)
{
    m_alerts->present(SidebarAlertHost::baseCampReport,
                      [report](QWidget *window) { return new BaseCampReportView(report, window); });
}

void SidebarView::setImportProgressDelay(int milliseconds)
{
    // When an import is already waiting for its dialog, changing the interval starts the wait anew
    // with the new length.
    m_progressDelay->setInterval(milliseconds);
}

QProgressDialog *SidebarView::importProgress() const
{
    return m_progress.data();
}

QToolButton *SidebarView::collapseAllButton() const
{
    return m_collapseAll.data();
}

// Returns the placeholder while it stands in the section's single row, and null as soon as the
// section has no row or more than one.
QWidget *SidebarView::emptyLibraryView() const
{
    const QModelIndex library = m_model->librarySectionIndex();
    if (m_model->rowCount(library) != 1)
        return nullptr;
    return m_tree->indexWidget(m_model->index(0, 0, library));
}

// May be called as often as needed: the header is built once, and later calls only bring the
// button's visibility and the placeholder up to date.
void SidebarView::updateLibraryChrome()
{
    const QModelIndex library = m_model->librarySectionIndex();
    if (!m_libraryHeader) {
        auto *header = new QWidget;
        header->setObjectName(QStringLiteral("libraryHeader"));
        auto *layout = new QHBoxLayout(header);
        layout->setContentsMargins(0, 4, 6, 0);
        layout->addStretch();
        auto *button = new QToolButton(header);
        button->setObjectName(QStringLiteral("collapseAll"));
        button->setText(tr("Collapse all"));
        button->setToolTip(tr("Close every folder and list"));
        button->setAutoRaise(true);
        QFont caption = button->font();
        // Shrinks the caption in proportion to the platform's font: 10 points become 8.5.
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        button->setFont(caption);
        AppColors::keepColours(button, {QPalette::ButtonText}, [](bool dark) { return AppColors::limeText(dark); });
        connect(button, &QToolButton::clicked, this,
                [this] { collapseAll(m_state, m_context, m_model->expansion()); });
        layout->addWidget(button);
        m_collapseAll = button;
        m_libraryHeader = header;
        // The tree takes ownership of the widget it shows on the row, which is why the header was
        // made without a parent.
        m_tree->setIndexWidget(library, header);
    }
    // Counts the store, not the rows, so a search that hides every folder and list does not hide
    // the button.
    if (m_collapseAll)
        m_collapseAll->setVisible(m_context.fetchCount<Folder>() > 0 || m_context.fetchCount<GPXList>() > 0);

    // The empty library's placeholder stands in the message row while nothing is searched for.
    if (m_model->rowCount(library) == 1) {
        const QModelIndex message = m_model->index(0, 0, library);
        // With a search text the placeholder goes even if the one row is still a message. Looking
        // at the current widget first avoids building a new placeholder on every update.
        const bool empty = m_model->kindOf(message) == K::message && m_model->query().isEmpty();
        QWidget *current = m_tree->indexWidget(message);
        if (empty && !current)
            m_tree->setIndexWidget(message, new EmptyLibraryView);
        else if (!empty && current)
            m_tree->setIndexWidget(message, nullptr);
    }
}

// A negative delta moves the item up among its siblings and a positive one down; the menus send -1
// and 1. When nothing moves, nothing is saved and the steps that could be redone stay.
void SidebarView::moveItem(ObjectId id, qint64 delta)
{
    if (!moveLibraryItem(m_context, id, delta))
        return;
    // A failed save leaves the new order in the context; the autosave tries again.
    m_context.save();
    forgetRedo(m_env.undo);
    syncItems();
}

void SidebarView::connectState()
{
    // The zoom rule runs first, then the rows take the new selection. The eyes need a refresh just
    // while the map shows only selected items, because then the set of visible items depends on
    // the selection.
    connect(&m_state, &AppState::selectedItemsChanged, this, [this] {
        applySelectionZoomRule(m_state);
        followSelectionChange();
        if (m_state.showOnlySelected())
            refreshVisibility();
    });
    connect(&m_state, &AppState::visibleItemsChanged, this, &SidebarView::refreshVisibility);
    connect(&m_state, &AppState::showOnlySelectedChanged, this, &SidebarView::refreshVisibility);
    // A new item list can change what is drawn in the same mode even when neither the selection
    // nor the visible set was announced as changed.
    connect(&m_state, &AppState::libraryItemsChanged, this, [this] {
        if (m_state.showOnlySelected())
            refreshVisibility();
    });
    connect(&m_state, &AppState::forceSyncTokenChanged, this, &SidebarView::syncItems);
    // The store tells once per event-loop turn; the window's item list follows first, then the rows.
    connect(&m_context, &ModelContext::objectsChanged, this, &SidebarView::syncItems);
    // qOverload picks the variant without arguments, which walks all three sections; the other one
    // takes a parent row.
    connect(&m_model->expansion(), &LibraryExpansion::stateChanged, this,
            qOverload<>(&SidebarView::applyExpansion));
    connect(&m_state, &AppState::showImportErrorChanged, this, [this] {
        // The signal also comes when the flag is cleared, which needs no alert. Closing the alert
        // clears the flag, so the next failure changes it again and opens a new one.
        if (!m_state.showImportError())
            return;
        // Files of one drop fail one after another, each adding its line while the alert is up
        // (or waits its turn): it shows the text as it stands when it opens, and then follows it.
        AppState *state = &m_state;
        m_alerts->present(
            SidebarAlertHost::importFailed,
            [state](QWidget *window) {
                const auto text = [state] { return state->importError().value_or(tr("Unknown error.")); };
                QMessageBox *box = SidebarAlertHost::messageBox(tr("Import failed"), text(), window);
                // The box is the context of the connection, so updates of the text stop when the
                // box is destroyed.
                connect(state, &AppState::importErrorChanged, box, [box, text] { box->setText(text()); });
                return box;
            },
            [this] { m_state.setShowImportError(false); });
    });
}

void SidebarView::observeCommands()
{
    CommandBus &bus = CommandBus::shared();
    bus.observe(QStringLiteral("FernquarryRenameLibraryItem"), this, [this](const Command &command) {
        // A command without an ObjectId is ignored. The row menus of folders and lists and the
        // double click all arrive here.
        if (const std::optional<ObjectId> id = command.objectValue<ObjectId>())
            beginRename(*id);
    });
    bus.observe(QStringLiteral("FernquarryMoveLibraryItem"), this, [this](const Command &command) {
        if (const auto arguments = moveCommandArguments(command.userInfo))
            moveItem(arguments->first, arguments->second);
    });
    bus.observe(QStringLiteral("FernquarryImportGPX"), this, [this](const Command &) {
        // While an import runs the command does nothing, so a second one cannot be started by this
        // route.
        if (!m_importer->isBusy())
            m_filePicker->setPresented(true);
    });
    // The four commands share one handler, which passes on the name to tell them apart. The models
    // and the selection are read when the command arrives, not now.
    for (const char *name : {"FernquarryNewList", "FernquarryNewFolder", "FernquarryMoveSelectionToNewList",
                             "FernquarryCopySelectionToNewList"}) {
        bus.observe(QString::fromLatin1(name), this, [this](const Command &command) {
            m_creation->handle(command.name, command.userInfo, libraryModels(), m_state.selectedItems());
        });
    }
}

void SidebarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    synchronise();
}

// Lists are linked to their folders before the items are collected. Expansion again comes before
// selection, since opening rows makes the ones to be selected. This runs every time the sidebar is
// shown, so it has to be harmless to repeat.
void SidebarView::synchronise()
{
    linkListsToFolders(m_context);
    syncItems();
    applyExpansion();
    pullSelectionFromState();
    updateLibraryChrome();
}

// Rebuilds the window's item list from the store and carries visibility and selection over to it.
// Both are written before setLibraryItems, so observers of the new list find them already up to
// date.
void SidebarView::syncItems()
{
    LibraryItemSyncResult result =
        syncLibraryItems(m_context.fetch<Folder>(), m_context.fetch<GPXList>(),
                         {m_state.libraryItems(), m_state.visibleItems(), m_state.pendingHiddenModelIDs(),
                          m_state.pendingSelectionModelIDs()});
    m_state.setVisibleItems(result.visibleItems);
    // The pending identities have been used by the call above. They are cleared so that the next
    // sync is not handed them again.
    if (!m_state.pendingHiddenModelIDs().isEmpty())
        m_state.setPendingHiddenModelIDs({});
    // No value means that the selection stays as it is, which differs from an empty set: that
    // would clear it.
    if (result.selectedItems)
        m_state.setSelectedItems(*result.selectedItems);
    if (!m_state.pendingSelectionModelIDs().isEmpty())
        m_state.setPendingSelectionModelIDs({});
    // Store changes that leave the list as it was (a renamed waypoint, a route's new heights) do
    // not announce a new list: its observers would redo their work for nothing.
    const QList<LibraryItem> &current = m_state.libraryItems();
    // Compares identity and order, and lengths too because both ends are given. Going from A, B to
    // B, A counts as a change; A with a new name is the same model and does not.
    const bool same = std::equal(current.cbegin(), current.cend(), result.items.cbegin(), result.items.cend(),
                                 [](const LibraryItem &a, const LibraryItem &b) { return a.model() == b.model(); });
    if (!same)
        m_state.setLibraryItems(result.items);
}

QList<LibraryModel *> SidebarView::libraryModels() const
{
    QList<LibraryModel *> models;
    models.reserve(m_state.libraryItems().size());
    for (const LibraryItem &item : m_state.libraryItems())
        models.append(item.model());
    return models;
}

// The static casts rely on the kind and the model coming from the same row. Sections, messages and
// joined rows give no item, which is how callers recognise rows without item actions.
std::optional<LibraryItem> SidebarView::itemFor(const QModelIndex &index) const
{
    LibraryModel *model = m_model->modelOf(index);
    if (!model)
        return std::nullopt;
    switch (m_model->kindOf(index)) {
    case K::folder:
        return LibraryItem(static_cast<Folder *>(model));
    case K::list:
        return LibraryItem(static_cast<GPXList *>(model));
    case K::waypoint:
        return LibraryItem(static_cast<Waypoint *>(model));
    case K::track:
        return LibraryItem(static_cast<Track *>(model));
    case K::route:
        return LibraryItem(static_cast<Route *>(model));
    default:
        return std::nullopt;
    }
}

// --- search -------------------------------------------------------------------------------------

void SidebarView::scheduleFilter()
{
    // Keystrokes of one turn of the event loop make one filter pass.
    if (m_filterScheduled)
        return;
    m_filterScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before the query is set, so a change of text from here on schedules
        // another pass. The text is read now, not when the timer was started: typing a, ab and abc
        // in one turn filters once, for abc.
        m_filterScheduled = false;
        m_model->setQuery(m_search->text());
    });
}

// --- expansion ----------------------------------------------------------------------------------

void SidebarView::applyExpansion()
{
    // The old value is put back rather than false, because this also runs inside rowExpanded,
    // which still needs the flag after this returns.
    const bool before = m_applyingExpansion;
    m_applyingExpansion = true;
    for (int row = 0; row < 3; ++row) {
        const QModelIndex section = m_model->index(row, 0);
        // The three sections are always opened again; their state is not kept anywhere.
        m_tree->setExpanded(section, true);
        applyExpansion(section);
    }
    m_applyingExpansion = before;
}

// Leaves m_applyingExpansion to its callers, who must set it first; otherwise each setExpanded
// here would come back through rowExpanded as if the user had clicked.
void SidebarView::applyExpansion(const QModelIndex &parent)
{
    const int rows = m_model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        const K kind = m_model->kindOf(index);
        if (kind != K::folder && kind != K::list)
            continue;
        const bool open = m_model->shouldBeOpen(index);
        // Rows already in the right state are left alone, which saves the tree needless layout
        // work. Joined rows never get this far, so their expansion is not touched here.
        if (m_tree->isExpanded(index) != open)
            m_tree->setExpanded(index, open);
        // Only what is open is walked (and made): a closed list's rows wait until it opens.
        if (open && kind == K::folder)
            applyExpansion(index);
    }
}

// Handles rows the user opens or closes; changes made by applyExpansion return at the first check.
// Sections and joined rows have no key, so nothing is stored for them.
void SidebarView::rowExpanded(const QModelIndex &index, bool expanded)
{
    if (m_applyingExpansion)
        return;
    const QString key = index.data(SidebarTreeModel::ExpansionKeyRole).toString();
    if (key.isEmpty())
        return;
    if (!expanded) {
        // Closing a row by hand lets go of what is selected inside it; the row itself stays.
        QSet<ObjectId> inside;
        if (const Folder *folder = m_model->modelOf(index) ? dynamic_cast<Folder *>(m_model->modelOf(index)) : nullptr)
            inside = itemIDsInFolder(folder);
        else if (const GPXList *list = dynamic_cast<GPXList *>(m_model->modelOf(index)))
            inside = itemIDsInList(list);
        QSet<ObjectId> selected = m_state.selectedItems();
        // The state is written only if something inside was selected. With a list and one of its
        // waypoints selected, closing the list leaves the list selected and lets go of the
        // waypoint.
        if (selected.intersects(inside)) {
            selected.subtract(inside);
            m_state.setSelectedItems(selected);
        }
    }
    const bool before = m_applyingExpansion;
    // Storing the new state may announce it, and the walk below opens rows through the tree;
    // neither may be taken for another click.
    m_applyingExpansion = true;
    m_model->expansion().setExpanded(key, expanded);
    if (expanded) {
        // Opening a row makes its children, so folders inside it that were open before are opened
        // now, and then the new rows of selected items are marked.
        applyExpansion(index);
        pullSelectionFromState();
    }
    m_applyingExpansion = before;
}

// The expansion is stored first and then applied, because the list's row exists only once the
// folders above it are open. If the search hides the list there is no row, and nothing scrolls.
void SidebarView::revealList(const GPXList &list)
{
    m_model->expansion().reveal(&list);
    applyExpansion();
    const QList<QModelIndex> rows = m_model->indexesFor(list.objectId());
    if (!rows.isEmpty())
        m_tree->scrollTo(rows.first(), QAbstractItemView::EnsureVisible);
}

// --- selection ----------------------------------------------------------------------------------

void SidebarView::pushSelectionToState()
{
    // Selecting rows in pullSelectionFromState or followSelectionChange also emits the tree's
    // signal. Without this check, rows merely being brought into step would be written back as a
    // new selection.
    if (m_applyingSelection)
        return;
    // The tree changed by itself (a click, rows taken out): only a whole pull puts it in step.
    m_selectionInStep = false;
    QSet<ObjectId> ids;
    // Rows without an identity, such as section headers, give 0 and add nothing.
    for (const QModelIndex &index : m_tree->selectionModel()->selectedIndexes()) {
        if (const ObjectId id = m_model->idOf(index))
            ids.insert(id);
    }
    // An extending click keeps what is selected out of sight (in closed rows, or picked on the map).
    if (QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        // Take a waypoint picked on the map while its list is closed: Ctrl-clicking a track keeps
        // both, whereas a plain click leaves just the track. Items with a row are skipped, as the
        // tree itself knows whether they are still selected.
        for (ObjectId id : m_state.selectedItems()) {
            if (m_model->indexesFor(id).isEmpty())
                ids.insert(id);
        }
    }
    // While the flag is set, the state's own signal leads back to pullSelectionFromState, which
    // returns at once. The full pull is made below, after the state has settled.
    m_applyingSelection = true;
    m_state.setSelectedItems(ids);
    m_applyingSelection = false;
    // A row of an identity shown twice selects its twin too.
    pullSelectionFromState();
}

// Makes the tree's selection match the state completely, whatever it held before. Selected items
// without a row are left out and appear when their row is made and this runs again.
void SidebarView::pullSelectionFromState()
{
    if (m_applyingSelection) {
        m_selectionInStep = false;
        return;
    }
    const QItemSelection wanted = m_model->selectionOf(m_state.selectedItems());
    QItemSelectionModel *model = m_tree->selectionModel();
    // Set before the comparison, because both ways out leave the tree matching this revision.
    // followSelectionChange counts on that to apply just the difference next time.
    m_selectionInStep = true;
    m_selectionRevisionInStep = m_state.selectionRevision();
    // The tree holds the runs as they were put in until a click changes them: an unchanged
    // selection compares equal range by range.
    if (model->selection() == wanted)
        return;
    m_applyingSelection = true;
    // ClearAndSelect swaps the whole selection in one call, so rows no longer wanted need no step
    // of their own.
    model->select(wanted, QItemSelectionModel::ClearAndSelect);
    m_applyingSelection = false;
}

void SidebarView::followSelectionChange()
{
    // A tree that showed the selection just before this change takes only the rows whose
    // identities joined or left it: a change of one item among 100,000 selected touches one row.
    const QSet<ObjectId> &added = m_state.selectionAdded();
    const QSet<ObjectId> &removed = m_state.selectionRemoved();
    // The added and removed sets describe the last change alone, so they are enough only if the
    // tree showed the revision right before it. In step at 7, revision 8 can be applied as a
    // difference; at 9 one change was missed and the whole selection is pulled.
    const bool inStep = m_selectionInStep && !m_applyingSelection &&
                        m_state.selectionRevision() == m_selectionRevisionInStep + 1;
    // Large differences cost more than a full pull. With 1,000 items selected the limit is 564
    // changes; clearing a selection of 100 leaves 0 selected and a limit of 64, so it takes the
    // full pull.
    if (!inStep || added.size() + removed.size() > m_state.selectedItems().size() / 2 + 64) {
        pullSelectionFromState();
        return;
    }
    QItemSelectionModel *model = m_tree->selectionModel();
    const QItemSelection off = m_model->selectionOf(removed);
    const QItemSelection on = m_model->selectionOf(added);
    m_selectionRevisionInStep = m_state.selectionRevision();
    // Guards both calls below, each of which makes the tree emit its selection signal.
    m_applyingSelection = true;
    if (!off.isEmpty())
        model->select(off, QItemSelectionModel::Deselect);
    if (!on.isEmpty())
        model->select(on, QItemSelectionModel::Select);
    m_applyingSelection = false;
}

void SidebarView::refreshVisibility()
{
    // Uses the effective set, not the plain one, so the eyes agree with the map while only
    // selected items are shown.
    m_model->setVisibleItems(m_state.effectiveVisibleItems());
    m_tree->viewport()->update();
}

// --- rename -------------------------------------------------------------------------------------

void SidebarView::requestRenameAfterDoubleClick()
{
    // The row's primary action: rename the one selected item of any kind.
    const QSet<ObjectId> &selected = m_state.selectedItems();
    if (selected.size() != 1)
        return;
    const ObjectId id = *selected.begin();
    // This runs a turn after the click, so the item may have left the library in the meantime.
    if (!findLibraryItem(id, m_state.libraryItems()))
        return;
    // The command comes back through observeCommands to beginRename, the same way as the menus'
    // rename of folders and lists.
    CommandBus::shared().post(QStringLiteral("FernquarryRenameLibraryItem"), {}, QVariant::fromValue(id));
}

// Opens the name field on one of the item's rows and returns whether it is open. It fails when the
// item has no row, for instance inside a closed list, or when the sidebar is not visible.
bool SidebarView::beginRename(ObjectId id)
{
    const QList<QModelIndex> rows = m_model->indexesFor(id);
    if (rows.isEmpty() || !isVisible())
        return false;
    for (const QModelIndex &open : rows) {
        // A second request for the row being renamed starts over from the current name: what was
        // typed is dropped, not committed.
        if (auto *field = qobject_cast<QLineEdit *>(m_tree->indexWidget(open))) {
            field->setText(open.data(Qt::EditRole).toString());
            field->selectAll();
            field->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    QModelIndex row = rows.first();
    // An item shown in several lists has several rows; the one the user was last on is preferred
    // to the first.
    if (rows.contains(m_tree->currentIndex()))
        row = m_tree->currentIndex();
    m_tree->scrollTo(row);
    // A field already open elsewhere commits first.
    if (m_tree->isEditing())
        m_tree->setFocus(Qt::OtherFocusReason);
    // Made current through the selection model with NoUpdate, because the view's own
    // setCurrentIndex would also change the selection.
    m_tree->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    m_tree->edit(row);
    if (QWidget *editor = m_tree->indexWidget(row))
        editor->setFocus(Qt::OtherFocusReason);
    return m_tree->isEditing();
}

// Containers and items differ in undo. Waypoints, tracks and routes are renamed with the undo
// manager at hand, while a folder or list is renamed without it, so steps undone earlier are
// dropped once the name has changed.
void SidebarView::commitRename(const QModelIndex &index, const QString &text)
{
    const ObjectId id = m_model->idOf(index);
    switch (m_model->kindOf(index)) {
    case K::folder:
    case K::list:
        if (renameContainer(m_context, id, text))
            forgetRedo(m_env.undo);
        break;
    case K::waypoint:
    case K::track:
    case K::route:
        renameLibraryItem(m_context, id, text, m_env.undo);
        break;
    default:
        break;
    }
}

// --- mouse: eyes and double clicks --------------------------------------------------------------

bool SidebarView::pressEye(const QModelIndex &index)
{
    const K kind = m_model->kindOf(index);
    if (kind == K::waypoint || kind == K::track || kind == K::route) {
        m_state.toggleVisibility(m_model->idOf(index), m_env.undoStack);
        return true;
    }
    if (kind == K::folder || kind == K::list) {
        // A folder or list switches all the items it covers in one call, rather than one call for
        // each item.
        toggleGroupVisibility(m_state, m_model->memberIds(index), m_env.undoStack);
        return true;
    }
    return false;
}

bool SidebarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_tree->viewport())
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mouse->position().toPoint();
    const QModelIndex index = m_tree->indexAt(pos);
    // The area that reacts is 2 pixels larger on each side than the eye, so an eye of 16 by 16 is
    // hit within 20 by 20.
    const bool onEye =
        index.isValid() && SidebarRowDelegate::eyeRect(m_tree->visualRect(index), index).adjusted(-2, -2, 2, 2).contains(pos);
    if (type == QEvent::MouseButtonRelease) {
        // The release belongs to a press the tree never saw. Passing it on would give the tree
        // half a click.
        if (m_swallowRelease) {
            m_swallowRelease = false;
            return true;
        }
        return false;
    }
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (onEye) {
        // The eye never touches the selection, and a double click on it renames nothing.
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            pressEye(index);
        m_swallowRelease = true;
        return true;
    }
    if (type == QEvent::MouseButtonDblClick && index.isValid()) {
        // Only a double click on a library row itself renames: its first click has selected that
        // row. The arrow is a button of the row, and headers, trips and devices leave the selection
        // where it was, so a rename there would open on some other item.
        const bool libraryRow = m_model->idOf(index) != 0;
        if (libraryRow && !m_tree->disclosureRect(index).contains(pos)) {
            // After the click has moved the selection: queued, once.
            QTimer::singleShot(0, this, &SidebarView::requestRenameAfterDoubleClick);
        }
        return true;
    }
    return false;
}

// --- menus --------------------------------------------------------------------------------------

QMenu *SidebarView::contextMenuFor(const QModelIndex &index, QWidget *parent)
{
    const K kind = m_model->kindOf(index);
    // The field's text is checked, not the model's query, which follows one turn of the event loop
    // later. A library that is empty for lack of matches therefore offers no creation entries.
    if (kind == K::librarySection || (kind == K::message && m_search->text().isEmpty())) {
        auto *menu = new QMenu(parent);
        menu->addActions(libraryCreationMenuItems(false, menu));
        return menu;
    }
    const std::optional<LibraryItem> item = itemFor(index);
    // Trips, devices and the other rows without an item have no menu here; the caller then shows
    // none.
    if (!item)
        return nullptr;
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sidebarRowMenu"));
    if (Folder *folder = item->folder())
        addFolderEntries(menu, *folder);
    else if (GPXList *list = item->list())
        addListEntries(menu, *list);
    else
        addItemEntries(menu, *item);
    return menu;
}

// Adds nothing, not even the heading, when no device hook is set or no device is connected. The
// request is built when the entry is chosen, from the selection at that moment.
void SidebarView::addSendSection(QMenu *menu, const LibraryItem &row)
{
    const QList<SidebarDevice> devices = m_devices ? m_devices() : QList<SidebarDevice>();
    if (devices.isEmpty())
        return;
    menu->addSection(tr("Send to Device"));
    for (const SidebarDevice &device : devices) {
        // Without escaping, an ampersand in a device's name would turn into a keyboard mnemonic.
        menu->addAction(tr("Send to ") + escapeMnemonics(device.modelName), this, [this, row, device] {
            if (m_send)
                m_send(sendRequestForRow(m_state, row, device));
        });
    }
}

// The delete command works on the selection, so the row whose menu was used is put into it first.
void SidebarView::postDelete(ObjectId id)
{
    selectRowForCommand(m_state, id);
    CommandBus::shared().post(QStringLiteral("FernquarryDeleteSelection"));
}

void SidebarView::addFolderEntries(QMenu *menu, Folder &folder)
{
    // The entries keep the identity instead of the folder itself, since the folder may be deleted
    // while the menu is open.
    const ObjectId id = folder.objectId();
    // The bus is the shared object, so the closures may keep a reference to it after this function
    // has returned.
    CommandBus &bus = CommandBus::shared();
    menu->addAction(tr("Rename"), this, [&bus, id] {
        bus.post(QStringLiteral("FernquarryRenameLibraryItem"), {}, QVariant::fromValue(id));
    });
    const PersistentIdentifier pid = folder.persistentIdentifier();
    menu->addAction(tr("New List in This Folder"), this, [&bus, pid] {
        bus.post(QStringLiteral("FernquarryNewList"), {{QStringLiteral("folder"), QVariant::fromValue(pid)}});
    });
    menu->addSeparator();
    menu->addAction(tr("Move Up"), this, [&bus, id] {
        bus.post(QStringLiteral("FernquarryMoveLibraryItem"),
                 {{QStringLiteral("id"), QVariant::fromValue(id)}, {QStringLiteral("delta"), -1}});
    });
    menu->addAction(tr("Move Down"), this, [&bus, id] {
        bus.post(QStringLiteral("FernquarryMoveLibraryItem"),
                 {{QStringLiteral("id"), QVariant::fromValue(id)}, {QStringLiteral("delta"), 1}});
    });
    menu->addSeparator();
    addSendSection(menu, LibraryItem(&folder));
    menu->addSeparator();
    menu->addAction(tr("Delete…"), this, [this, id] { postDelete(id); });
}

void SidebarView::addListEntries(QMenu *menu, GPXList &list)
{
    const ObjectId id = list.objectId();
    CommandBus &bus = CommandBus::shared();
    menu->addAction(tr("Rename"), this, [&bus, id] {
        bus.post(QStringLiteral("FernquarryRenameLibraryItem"), {}, QVariant::fromValue(id));
    });
    QMenu *moveTo = menu->addMenu(tr("Move to"));
    ModelContext *context = &m_context;
    // A list already at the top level has nowhere to go up to, so the entry and its separator are
    // left out.
    if (list.folder()) {
        moveTo->addAction(tr("Top Level"), this, [this, context, id] {
            // The list is looked up again when the entry is chosen and may be gone by then. The
            // save and the loss of the redo steps happen only if the move took place.
            GPXList *moving = context->model<GPXList>(id);
            if (moving && moveToFolder(moving, nullptr)) {
                context->save();
                forgetRedo(m_env.undo);
            }
        });
        moveTo->addSeparator();
    }
    for (const FolderTarget &folderTarget : listFolderTargets(m_state.libraryItems(), list)) {
        const ObjectId folderId = folderTarget.folder->objectId();
        moveTo->addAction(escapeMnemonics(folderTarget.pathText), this, [this, context, id, folderId] {
            GPXList *moving = context->model<GPXList>(id);
            Folder *folder = context->model<Folder>(folderId);
            if (!moving || !folder || !moveToFolder(moving, folder))
                return;
            context->save();
            forgetRedo(m_env.undo);
            // Opens the target folder so that the moved list can be seen. The stored expansion is
            // changed, and the rows follow it.
            m_model->expansion().setExpanded(LibraryExpansion::key(folder->persistentIdentifier()), true);
        });
    }
    menu->addSeparator();
    menu->addAction(tr("Move Up"), this, [&bus, id] {
        bus.post(QStringLiteral("FernquarryMoveLibraryItem"),
                 {{QStringLiteral("id"), QVariant::fromValue(id)}, {QStringLiteral("delta"), -1}});
    });
    menu->addAction(tr("Move Down"), this, [&bus, id] {
        bus.post(QStringLiteral("FernquarryMoveLibraryItem"),
                 {{QStringLiteral("id"), QVariant::fromValue(id)}, {QStringLiteral("delta"), 1}});
    });
    menu->addSeparator();
    addSendSection(menu, LibraryItem(&list));
    menu->addSeparator();
    menu->addAction(tr("Delete…"), this, [this, id] { postDelete(id); });
}

void SidebarView::addItemEntries(QMenu *menu, const LibraryItem &item)
{
    const ObjectId id = item.id();
    CommandBus &bus = CommandBus::shared();
    ModelContext *context = &m_context;
    menu->addAction(tr("Rename"), this, [this, id] { beginRename(id); });

    // Makes a handler that selects the row and then posts a command working on the selection. The
    // handler keeps the bare pointer, so the name has to be a string literal or otherwise outlive
    // the menu.
    auto selectThenPost = [this, &bus, id](const char *name) {
        return [this, &bus, id, name] {
            selectRowForCommand(m_state, id);
            bus.post(QString::fromLatin1(name));
        };
    };
    // Worked out when an entry is chosen, so it reflects the selection of that moment. If the item
    // has gone, the list is empty and there is nothing to move or copy.
    auto actedOn = [this, id]() -> QList<LibraryItem> {
        const std::optional<LibraryItem> row = findLibraryItem(id, m_state.libraryItems());
        return row ? actedOnItems(m_state, *row) : QList<LibraryItem>();
    };

    QMenu *moveTo = menu->addMenu(tr("Move to"));
    moveTo->addAction(tr("New List…"), this, selectThenPost("FernquarryMoveSelectionToNewList"));
    moveTo->addSeparator();
    for (GPXList *list : itemMoveTargets(m_state.libraryItems(), item)) {
        const ObjectId listId = list->objectId();
        moveTo->addAction(escapeMnemonics(listPathText(*list)), this, [this, context, listId, actedOn] {
            GPXList *target = context->model<GPXList>(listId);
            if (!target)
                return;
            // A move records no step of its own, so steps undone before it are dropped, and only
            // if something moved. The copy below is handed the undo manager instead.
            if (moveItemsToListCommand(m_state, *context, *target, actedOn()) > 0)
                forgetRedo(m_env.undo);
            revealList(*target);
        });
    }
    QMenu *copyTo = menu->addMenu(tr("Copy to"));
    copyTo->addAction(tr("New List…"), this, selectThenPost("FernquarryCopySelectionToNewList"));
    copyTo->addSeparator();
    for (GPXList *list : itemCopyTargets(m_state.libraryItems())) {
        const ObjectId listId = list->objectId();
        copyTo->addAction(escapeMnemonics(listPathText(*list)), this, [this, context, listId, actedOn] {
            GPXList *target = context->model<GPXList>(listId);
            if (!target)
                return;
            copyItemsToListCommand(*context, *target, actedOn(), m_env.undo);
            revealList(*target);
        });
    }
    menu->addSeparator();
    if (item.kind() == LibraryItem::Kind::route) {
        menu->addAction(tr("Add Points to Route"), this, selectThenPost("FernquarryExtendRoute"));
        menu->addAction(tr("Recalculate Route"), this, selectThenPost("FernquarryRecalculateRoute"));
    }
    if (item.kind() == LibraryItem::Kind::waypoint)
        menu->addAction(tr("Create Route from Waypoints"), this, selectThenPost("FernquarryRouteFromWaypoints"));
    if (item.kind() == LibraryItem::Kind::route) {
        // The export commands carry the route's identity, so unlike the entries above they leave
        // the selection alone.
        const QVariantMap info{{QStringLiteral("routeOID"), QVariant::fromValue<quint64>(id)}};
        menu->addAction(tr("Export GPX…"), this,
                        [&bus, info] { bus.post(QStringLiteral("FernquarryExportRouteGPX"), info); });
        menu->addAction(tr("Export as Track (for Gaia, onX)…"), this,
                        [&bus, info] { bus.post(QStringLiteral("FernquarryExportRoutesAsTrack"), info); });
        menu->addSeparator();
    }
    addSendSection(menu, item);
}

// --- drag and drop ------------------------------------------------------------------------------

QMimeData *SidebarView::dragPayload(const QModelIndex &index)
{
    const std::optional<LibraryItem> item = itemFor(index);
    if (!item)
        return nullptr;
    ModelContext *context = &m_context;
    const ObjectId id = item->id();
    if (item->kind() == LibraryItem::Kind::folder) {
        return makeItemProvider([context, id] {
            const Folder *folder = context->model<Folder>(id);
            return folder ? LibraryItemTransfer::forFolder(*folder) : LibraryItemTransfer{};
        });
    }
    if (item->kind() == LibraryItem::Kind::list) {
        return makeItemProvider([context, id] {
            const GPXList *list = context->model<GPXList>(id);
            return list ? LibraryItemTransfer::forList(*list) : LibraryItemTransfer{};
        });
    }
    // An item row drags what its menu would act on: the selection when it is part of it.
    QList<PersistentIdentifier> ids;
    // The identities are collected now, so a selection that changes during the drag does not
    // change what is dropped.
    for (const LibraryItem &acted : actedOnItems(m_state, *item))
        ids.append(acted.model()->persistentIdentifier());
    return makeItemProvider([ids] {
        LibraryItemTransfer payload;
        payload.persistentIdentifiers = ids;
        return payload;
    });
}

// Tells the drag what a release here would do, without doing it. dropOn tests the rows in the same
// order; the two must be changed together, or a row would promise a drop that it then refuses.
Qt::DropAction SidebarView::dropActionFor(const QModelIndex &index, const QMimeData *data,
                                          Qt::KeyboardModifiers modifiers)
{
    switch (m_model->kindOf(index)) {
    case K::list:
        // On a list the modifier keys choose the action, whereas on a folder the dragged data
        // does.
        return ListDropDelegate::validateDrop(data) ? ListDropDelegate::dropUpdated(modifiers) : Qt::IgnoreAction;
    case K::folder:
        return FolderDropDelegate::validateDrop(data) ? FolderDropDelegate::dropUpdated(data) : Qt::IgnoreAction;
    case K::joined:
        // A joined row that does not want the data is treated like the rest of the sidebar, so
        // files dropped on it are still imported.
        if (m_joinedDropAccepts && m_joinedDropAccepts(index, data))
            return Qt::CopyAction;
        [[fallthrough]];
    default:
        // Files may land anywhere else on the sidebar: they become top-level lists.
        return data->hasUrls() && !LibraryItemTransfer::fromMimeData(data) ? Qt::CopyAction : Qt::IgnoreAction;
    }
}

// Carries out the drop and returns whether it was taken, which becomes the answer to the drag's
// source.
bool SidebarView::dropOn(const QModelIndex &index, const QMimeData *data, Qt::KeyboardModifiers modifiers)
{
    const K kind = m_model->kindOf(index);
    if (kind == K::list) {
        GPXList *list = m_context.model<GPXList>(m_model->idOf(index));
        if (!list)
            return false;
        const DropOutcome outcome =
            ListDropDelegate::performDrop(data, modifiers, *list, libraryModels(), *m_env.undoState, m_env.undo);
        // Accepted and changed are separate results: a drop can be taken without altering
        // anything, and then the redo steps and the view stay as they were.
        if (outcome.changed) {
            forgetRedo(m_env.undo); // a copy recorded its step already; a move or files did not
            revealList(*list);
        }
        return outcome.accepted;
    }
    if (kind == K::folder) {
        Folder *folder = m_context.model<Folder>(m_model->idOf(index));
        if (!folder)
            return false;
        const DropOutcome outcome = FolderDropDelegate::performDrop(
            data, *folder, [this](const QMimeData *files, Folder *target) {
                // Files dropped on a folder go to the hook together with the folder; with no hook
                // set they are refused.
                return m_folderFileDrop ? m_folderFileDrop(files, target) : false;
            });
        if (outcome.changed) {
            forgetRedo(m_env.undo);
            m_model->expansion().setExpanded(LibraryExpansion::key(folder->persistentIdentifier()), true);
        }
        return outcome.accepted;
    }
    if (kind == K::joined && m_joinedDropAccepts && m_joinedDropAccepts(index, data))
        return m_joinedDrop ? m_joinedDrop(index, data) : false;
    // Library items dragged from the sidebar are excluded even if they also carry URLs, so they
    // are not imported as files.
    if (data->hasUrls() && !LibraryItemTransfer::fromMimeData(data)) {
        // The null target stands for the top level. With no hook set the drop is refused and the
        // redo steps stay.
        const bool imported = m_fileDrop && m_fileDrop(data, nullptr);
        if (imported)
            forgetRedo(m_env.undo);
        return imported;
    }
    return false;
}

} // namespace fq
