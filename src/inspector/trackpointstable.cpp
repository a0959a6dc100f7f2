/*
 * Shows a track's points as a table, wraps that table in a collapsible panel section, and gives it
 * a window of its own. Points come from TrackPointCache into the model, and AppState holds the
 * selected points, so every table following the same state marks the same rows. Control runs both
 * ways: a row selection is written to the state, and a change in the state is written back to the
 * view, with m_writing keeping the second from setting off the first. The window swaps in a new
 * table whenever it is told to follow another state or context.
 */
#include "inspector/trackpointstable.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "widgets/appcolors.h"
#include "widgets/cardframe.h"
#include "widgets/symbolicon.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/trackpointcache.h"
#include "preferences/appsettings.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

namespace {

// open() reads the stored frame under this key, while closeEvent() and hideEvent() write it. With
// another key the stored frame is no longer found, and the window's first opening is centred
// again.
constexpr char windowFrameKey[] = "FernquarryTrackPointsWindow";

// With no frame of its own yet, the window opens in the middle of the screen that shows the window
// it was opened from, where the user is looking. A screen smaller than the window gets the window
// made to fit (down to its minimum), so that its title bar and edges are never off the screen.
void centreOnScreenOf(QWidget *window, const QWidget *opener)
{
    QScreen *screen = opener ? opener->screen() : window->screen();
    if (!screen)
        return;
    // The screen is set before the size and position are worked out, so that both refer to the
    // screen the window will show on.
    window->setScreen(screen);
    // The desktop adds its title bar and borders only once the window shows; the opener's own
    // say how large they will be.
    const QSize decoration = opener ? opener->frameGeometry().size() - opener->size() : QSize(0, 0);
    const QRect available = screen->availableGeometry();
    // The decoration is taken off the free area first, then the minimum size is applied last so
    // that it wins. With 800 x 500 free and a decoration of 0 x 30, a window of 900 x 520 becomes
    // 800 x 470. With 400 x 200 free it becomes 480 x 260, the minimum set by the Track Points
    // window.
    const QSize content =
        window->size().boundedTo(available.size() - decoration).expandedTo(window->minimumSize());
    QRect frame(QPoint(0, 0), content + decoration);
    frame.moveCenter(available.center());
    window->resize(content);
    // For a top-level window move() places the outer frame and resize() sets the inner content, so
    // the position comes from the decorated rectangle and the size from the bare one.
    window->move(frame.topLeft());
}

} // namespace

// The table.

TrackPointsTable::TrackPointsTable(bool compact, AppState *state, ModelContext *context, QWidget *parent)
    : QWidget(parent), m_compact(compact), m_state(state), m_context(context),
      m_model(new TrackPointsModel(compact, this)), m_view(new QTableView(this)),
      m_footer(secondaryCaptionLabel({}, this))
{
    setObjectName(QStringLiteral("trackPointsTable"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_view->setModel(m_model);
    m_view->setObjectName(QStringLiteral("trackPointsView"));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A row's number is the index of its point, which applySelection() and userSelectionChanged()
    // rely on. Sorting in the view would have no meaning for rows computed from neighbouring
    // points.
    m_view->setSortingEnabled(false);
    m_view->verticalHeader()->hide();
    // Fixed row heights: the view never measures a million rows.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(QFontMetrics(m_view->font()).height() + 6);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setFont(AppFonts::font(compact ? AppFonts::Role::callout : AppFonts::Role::body));
    // The last column has no width here because it stretches: three widths for four columns, seven
    // for eight. The loop below goes by position and ignores the Column in each pair, so the order
    // must match the model's columns.
    const QList<std::pair<TrackPointsModel::Column, int>> widths =
        compact ? QList<std::pair<TrackPointsModel::Column, int>>{{TrackPointsModel::Column::number, 60},
                                                                  {TrackPointsModel::Column::time, 80},
                                                                  {TrackPointsModel::Column::legDistance, 56}}
                : QList<std::pair<TrackPointsModel::Column, int>>{
                      {TrackPointsModel::Column::number, 60},      {TrackPointsModel::Column::time, 150},
                      {TrackPointsModel::Column::legDistance, 90}, {TrackPointsModel::Column::legTime, 80},
                      {TrackPointsModel::Column::legSpeed, 90},    {TrackPointsModel::Column::elevation, 80},
                      {TrackPointsModel::Column::course, 56}};
    for (int i = 0; i < widths.size(); ++i)
        m_view->setColumnWidth(i, widths[i].second);
    column->addWidget(m_view, 1);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    m_footer->setObjectName(QStringLiteral("trackPointsFooter"));
    m_footer->setWordWrap(false);
    m_footer->setContentsMargins(8, 5, 8, 5);
    column->addWidget(m_footer);

    // This has to follow setModel(), which gives the view a new selection model. A connection made
    // earlier would listen to the old one.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TrackPointsTable::userSelectionChanged);
    // Both the state and the context may be null, as in the table the window starts with. Such a
    // table shows no points and reports no selection.
    if (m_state)
        connect(m_state, &AppState::trackPointSelectionChanged, this, &TrackPointsTable::applySelection);
    if (m_context) {
        connect(m_context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
            if (m_track && changes.updated.contains(m_track))
                reload();
        });
    }
    // The totals do not depend on the unit system, only their text does, so a change of units
    // needs no reload here.
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this,
            &TrackPointsTable::updateFooter);
}

// The id is stored before reload() because reload() and applySelection() both read it. Setting 0
// empties the table and leaves the state's selection alone.
void TrackPointsTable::setTrack(ObjectId track)
{
    m_track = track;
    reload();
}

void TrackPointsTable::reload()
{
    // No context, no track id and a track the context no longer finds all end the same way: an
    // empty list and the totals of no points.
    const Track *track = m_context && m_track ? m_context->model<Track>(m_track) : nullptr;
    // Only a changed point list resets the table (a rename keeps its scrolling).
    const QList<TrackPointValue> points =
        track ? TrackPointCache::lookup(*track).points : QList<TrackPointValue>();
    // The lists are compared by data pointer and length, not point by point, so the check costs
    // the same for ten points as for a million. An empty table is always filled again, since two
    // empty lists look alike even when the track has changed.
    if (points.constData() != m_model->points().constData() || points.size() != m_model->points().size() ||
        m_model->rowCount() == 0) {
        // The model reset drops the view's selection without a selectionChanged signal. That is
        // why applySelection() has to put the state's selection back afterwards.
        m_model->setPoints(points);
        m_totals = track ? cachedTrackPointTotals(*track) : trackPointTotals({});
        // The pick already brought into view stays spent: new points do not scroll to it again.
        applySelection();
    }
    updateFooter();
}

// Writes the state's selection into the view. It runs when the state reports a change and after
// every reset of the points.
void TrackPointsTable::applySelection()
{
    if (!m_state)
        return;
    const TrackPointSelection &selection = m_state->trackPointSelection();
    // A selection on another track clears the rows here. It must not reach the state as an empty
    // selection of this track, or it would wipe out the other one.
    const bool ours = m_track && selection.trackID == m_track;
    const QItemSelection wanted = ours ? m_model->selectionOf(selection.indices) : QItemSelection();
    // select() emits selectionChanged before it returns, so the flag only has to be up around this
    // one call.
    m_writing = true;
    m_view->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    m_writing = false;
    // A point picked on the map is brought into view once per pick. Every selection spends its
    // token, whether it scrolls or not: a selection made in the table, or a pick on another
    // track, never scrolls later when the table comes to show its track.
    if (selection.token == m_revealedToken)
        return;
    m_revealedToken = selection.token;
    if (!ours || !selection.fromMap || selection.indices.isEmpty())
        return;
    // A set has no order, so the smallest index is searched for: from 12, 3 and 7 the view goes to
    // row 3. The set is known not to be empty here.
    const int row = *std::min_element(selection.indices.begin(), selection.indices.end());
    // Scrolled once the selection's other observers have run and the rows have their final
    // layout; the row is checked against the table as it stands then.
    QMetaObject::invokeMethod(
        this,
        [this, row] {
            // The row was captured by value because the state's selection may be another by now.
            // The points may have changed too: row 500 is ignored if the table has since shrunk to
            // 200 rows. If the table itself is deleted first, Qt drops the queued call.
            if (row >= 0 && row < m_model->rowCount())
                m_view->scrollTo(m_model->index(row, 0), QAbstractItemView::PositionAtCenter);
        },
        Qt::QueuedConnection);
}

// Sends the rows the user selected to the state as point indices. Selections written by
// applySelection() are skipped, and so are those of a table without a state or track.
void TrackPointsTable::userSelectionChanged()
{
    if (m_writing || !m_state || !m_track)
        return;
    TrackPointSelection selection;
    selection.trackID = m_track;
    selection.indices = m_model->indicesOf(m_view->selectionModel()->selection());
    // With this false, applySelection() does not scroll when the state reports the selection back,
    // so the table stays put under the user's pointer.
    selection.fromMap = false;
    m_state->setTrackPointSelection(selection);
}

QString TrackPointsTable::footerText() const
{
    return m_footer->text();
}

// Takes the first line that fits, so the lines must come longest first and there must be at least
// one. It runs again at each resize, each reload and each change of units.
void TrackPointsTable::updateFooter()
{
    const TotalsFooter footer = totalsFooter(m_totals, AppSettings::shared().measurementSystem());
    const QFontMetrics metrics(m_footer->font());
    // The 16 are the footer's left and right margins of 8 each. In a table 316 wide, 300 remain: a
    // line of 340 is passed over and one of 280 is shown.
    const int available = std::max(0, width() - 16);
    const QList<QStringList> lines = footer.lines();
    // The last line is the fallback when none fits, even if it is cut off. The tooltip gives the
    // help text whichever line is shown.
    QString shown = lines.last().join(QStringLiteral("   "));
    for (const QStringList &line : lines) {
        const QString text = line.join(QStringLiteral("   "));
        if (metrics.horizontalAdvance(text) <= available) {
            shown = text;
            break;
        }
    }
    m_footer->setText(shown);
    m_footer->setToolTip(footer.helpText());
}

void TrackPointsTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateFooter();
}

// The section.

TrackPointsSection::TrackPointsSection(ObjectId track, AppState *state, ModelContext *context,
                                       QWidget *parent)
    : QWidget(parent), m_track(track), m_context(context), m_header(new QToolButton(this)),
      m_body(new QWidget(this)), m_openInWindow(nullptr), m_table(nullptr)
{
    setObjectName(QStringLiteral("trackPointsSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_header->setObjectName(QStringLiteral("trackPointsHeader"));
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setArrowType(Qt::RightArrow);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_header, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    column->addWidget(m_header);

    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    body->addWidget(secondaryCaptionLabel(
        QStringLiteral("Select a point to show it on the map. Click a point on the map to find it here."),
        m_body));
    // The table loads its points and follows the selection even while the section is collapsed, so
    // it is up to date when the section opens.
    m_table = new TrackPointsTable(true, state, context, m_body);
    m_table->setFixedHeight(240);
    m_table->setTrack(track);
    body->addWidget(m_table);
    m_openInWindow = new QPushButton(QStringLiteral("Open in Window"), m_body);
    m_openInWindow->setObjectName(QStringLiteral("openTrackPointsWindow"));
    m_openInWindow->setToolTip(
        QStringLiteral("Window > Track Points (%1): every column, in a window you can resize")
            .arg(QKeySequence(QStringLiteral("Ctrl+Alt+P")).toString(QKeySequence::NativeText)));
    // The section only posts the command. Opening the window also takes a state, a context and an
    // opener, which are left to whoever handles it.
    connect(m_openInWindow, &QPushButton::clicked, this,
            [] { CommandBus::shared().post(QStringLiteral("FernquarryShowTrackPointsWindow")); });
    body->addWidget(m_openInWindow, 0, Qt::AlignLeft);
    column->addWidget(m_body);
    // Matches m_expanded, which starts out false. setExpanded(false) could not do this, as it
    // returns early when the value is unchanged.
    m_body->setVisible(false);
    refreshHeader();
    if (context) {
        connect(context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
            // Only the count in the header is renewed here, because the table has its own
            // connection for its points.
            if (changes.updated.contains(m_track))
                refreshHeader();
        });
    }
}

void TrackPointsSection::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_body->setVisible(expanded);
    updateGeometry();
}

// The count comes from the cache and not from the table's rows, so it does not depend on which of
// the two hears of a change first. A track that is gone counts 0 points.
void TrackPointsSection::refreshHeader()
{
    const Track *track = m_context ? m_context->model<Track>(m_track) : nullptr;
    const qsizetype count = track ? TrackPointCache::lookup(*track).points.size() : 0;
    m_header->setText(QStringLiteral("Track points (") + QString::number(count) + QLatin1Char(')'));
}

// The window.

TrackPointsWindow *TrackPointsWindow::shared()
{
    // The pointer turns null if the window is ever deleted, so a stale address is never handed
    // out.
    static QPointer<TrackPointsWindow> window;
    if (!window)
        window = new TrackPointsWindow;
    return window;
}

TrackPointsWindow *TrackPointsWindow::open(AppState *state, ModelContext *context, const QWidget *opener)
{
    static bool made = false;
    TrackPointsWindow *window = shared();
    // Following comes before showing, so the window appears with the right track already in it.
    window->follow(state, context);
    // The frame is restored or worked out only at the first opening. After that a hidden window
    // keeps its size and position and is simply shown again, and a visible one is only brought to
    // the front.
    if (!made || !window->isVisible()) {
        if (!made) {
            const QByteArray frame = QSettings().value(QLatin1String(windowFrameKey)).toByteArray();
            // The stored value is empty when nothing has been saved yet, and restoreGeometry()
            // returns false for data it cannot use. Either way the default size is centred.
            if (frame.isEmpty() || !window->restoreGeometry(frame)) {
                window->resize(900, 520);
                centreOnScreenOf(window, opener);
            }
        }
        made = true;
        window->show();
    }
    window->raise();
    window->activateWindow();
    return window;
}

TrackPointsWindow::TrackPointsWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("trackPointsWindow"));
    setWindowTitle(QStringLiteral("Track Points"));
    setMinimumSize(480, 260);
    resize(900, 520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_title = new QLabel(m_content);
    m_title->setObjectName(QStringLiteral("trackPointsTitle"));
    m_title->setFont(AppFonts::headline());
    // A track name is free text. Without this, a label could take a name such as <b>Lake</b> for
    // markup and show it in bold.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setContentsMargins(10, 6, 10, 6);
    column->addWidget(m_title);
    // A placeholder without state or context, so that m_table is never null. follow() replaces it.
    m_table = new TrackPointsTable(false, nullptr, nullptr, m_content);
    column->addWidget(m_table, 1);
    layout->addWidget(m_content);
    m_empty = new EmptyStateView(QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"),
                                 QStringLiteral("No track selected"),
                                 QStringLiteral("Select one track in the sidebar to see its points."), this);
    layout->addWidget(m_empty);
    refresh();
}

// Points the window at another state and context. The same pair again changes nothing, so the
// table keeps its scrolling and its rows.
void TrackPointsWindow::follow(AppState *state, ModelContext *context)
{
    if (state == m_state && context == m_context)
        return;
    // The old connections must go first, or a change in the window followed before would still
    // refresh this one.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_state = state;
    m_context = context;
    // The table is made anew for the state it follows.
    auto *table = new TrackPointsTable(false, state, context, m_content);
    m_content->layout()->replaceWidget(m_table, table);
    m_table->hide();
    // Deleted only once control is back in the event loop, and hidden until then so that it does
    // not show beside the new table.
    m_table->deleteLater();
    m_table = table;
    if (state) {
        // The destroyed signal is queued so that refresh() runs after the state is fully gone.
        // m_state is null by then, and the window falls back to its empty view.
        m_connections << connect(state, &AppState::selectedItemsChanged, this, &TrackPointsWindow::refresh)
                      << connect(state, &AppState::libraryItemsChanged, this, &TrackPointsWindow::refresh)
                      << connect(state, &QObject::destroyed, this, &TrackPointsWindow::refresh,
                                 Qt::QueuedConnection);
    }
    if (context) {
        m_connections << connect(context, &ModelContext::objectsChanged, this,
                                 [this](const ChangeSet &changes) {
                                     if (const ObjectId id = shownTrack(); id && changes.updated.contains(id))
                                         refresh();
                                 });
    }
    refresh();
}

ObjectId TrackPointsWindow::shownTrack() const
{
    // A main window that has gone leaves the window empty, never pointing at a freed state.
    if (!m_state || !m_context || m_state->selectedItems().size() != 1)
        return 0;
    const std::optional<LibraryItem> item =
        findLibraryItem(*m_state->selectedItems().begin(), m_state->libraryItems());
    // Anything but a track, or an id the list does not hold, counts as no track.
    if (!item || item->kind() != LibraryItem::Kind::track)
        return 0;
    // The window's list of items catches up with a deletion only later: a track gone from the
    // library is shown no more.
    return m_context->model<Track>(item->id()) ? item->id() : 0;
}

// Shows either the table or the empty view, never both. A track already on show is not set again,
// because the table reloads itself when its points change, so a rename only renews the title.
void TrackPointsWindow::refresh()
{
    const ObjectId id = shownTrack();
    m_content->setVisible(id != 0);
    m_empty->setVisible(id == 0);
    if (id) {
        // The model is not null here: shownTrack() returns an id only after finding it in the
        // context.
        m_title->setText(m_context->model<Track>(id)->name());
        if (m_table->track() != id)
            m_table->setTrack(id);
    } else {
        m_table->setTrack(0);
    }
}

void TrackPointsWindow::closeEvent(QCloseEvent *event)
{
    // Closing only hides: the next request brings the same window back.
    QSettings().setValue(QLatin1String(windowFrameKey), saveGeometry());
    // An ignored close event leaves the window as it is, so hide() has to take it off the screen.
    event->ignore();
    hide();
}

void TrackPointsWindow::hideEvent(QHideEvent *event)
{
    // Saves the frame also when the window is hidden in some other way than by closing it.
    QSettings().setValue(QLatin1String(windowFrameKey), saveGeometry());
    QWidget::hideEvent(event);
}

} // namespace fq
