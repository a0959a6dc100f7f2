/*
 * Turns typing, keys, hovering and clicks into calls on a PlaceSearchModel and shows what the
 * model reports back. Text enters through setQuery; the model's signals then rebuild the
 * suggestion rows or call refresh, which works out from the current state which parts are visible.
 * Opening and closing go through setFocused, which ties together keyboard focus, width, recent
 * searches and the flag in AppState. A picked suggestion is resolved by a coroutine that may
 * finish much later, and its result goes to AppState as a pin and a zoom target. Rows are
 * throwaway widgets that call back into the field, so hovering is remembered in the field by
 * suggestion id and survives a rebuild.
 */
#include "places/ui/placesearchfield.h"

#include "widgets/touranchors.h"
#include "state/mylocationmodel.h"
#include "state/tourcontroller.h"
#include "widgets/appcolors.h"
#include "widgets/busyspinner.h"
#include "widgets/glasspanel.h"
#include "widgets/symbolicon.h"
#include "places/placesearchregion.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

namespace {

QFont fieldFont(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

} // namespace

QString PlaceSearchField::kindSymbol(PlaceSearchModel::Kind kind)
{
    using K = PlaceSearchModel::Kind;
    // Without a default label, a compiler can warn when a new kind is not handled. Address and
    // unknown leave the switch and get the plain pin.
    switch (kind) {
    case K::town:
        return QStringLiteral("building.2");
    case K::region:
        return QStringLiteral("map");
    case K::nature:
        return QStringLiteral("mountain.2");
    case K::business:
        return QStringLiteral("storefront");
    case K::coordinate:
        return QStringLiteral("location");
    case K::recent:
        return QStringLiteral("clock.arrow.circlepath");
    case K::address:
    case K::unknown:
        break;
    }
    return QStringLiteral("mappin");
}

PlaceSearchField::PlaceSearchField(AppState &state, PlaceSearchModel *model, QWidget *parent)
    : QWidget(parent), m_state(&state), m_model(model ? model : new PlaceSearchModel)
{
    // The field owns the model from here on, also one passed in by the caller, and destroys it
    // with itself.
    m_model->setParent(this);
    setObjectName(QStringLiteral("placeSearch"));
    TourAnchors::shared().publish(TourAnchor::placeSearch, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // The box.
    m_box = new GlassPanel(14, this);
    m_box->setObjectName(QStringLiteral("placeSearchBox"));
    m_box->setFixedHeight(40);
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(14, 0, 10, 0);
    row->setSpacing(10);
    m_glass = new QLabel(m_box);
    m_glass->setFixedSize(16, 16);
    row->addWidget(m_glass);
    // As large as the magnifier's 16 x 16 label: refresh shows one or the other, and the text
    // beside them must not jump.
    m_busy = new BusySpinner(16, m_box);
    m_busy->setObjectName(QStringLiteral("placeSearchBusy"));
    m_busy->setToolTip(tr("Searching…"));
    m_busy->setColor(AppColors::lime());
    m_busy->hide();
    row->addWidget(m_busy);
    m_edit = new QLineEdit(m_box);
    m_edit->setObjectName(QStringLiteral("placeSearchText"));
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(tr("Search places or coordinates"));
    // The desktop's sans-serif is wider than the 300-point box was drawn for: a slightly narrowed
    // face keeps the whole prompt readable beside the shortcut hint.
    QFont editFont = fieldFont(font(), 13, QFont::Medium);
    editFont.setStretch(92);
    m_edit->setFont(editFont);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Text, white(0.95));
    palette.setColor(QPalette::PlaceholderText, white(0.45));
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, AppColors::lime());
    m_edit->setPalette(palette);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_edit->setTextMargins(0, 0, 0, 0);
    // Lets eventFilter see the line edit's focus changes and keys before the line edit handles
    // them.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_clear = new QToolButton(m_box);
    m_clear->setObjectName(QStringLiteral("placeSearchClear"));
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill"), white(0.5)));
    m_clear->setIconSize(QSize(14, 14));
    m_clear->setToolTip(tr("Clear search"));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    row->addWidget(m_clear);
    // The text follows the platform's own Find shortcut, for instance Ctrl+F.
    m_hint = new QLabel(QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText), m_box);
    m_hint->setObjectName(QStringLiteral("placeSearchShortcut"));
    m_hint->setFont(fieldFont(font(), 11, QFont::Medium));
    m_hint->setStyleSheet(QStringLiteral("QLabel { color: rgba(255,255,255,128); background: rgba(255,255,255,15); "
                                         "border: 1px solid rgba(255,255,255,31); border-radius: 5px; "
                                         "padding: 1px 5px; }"));
    m_hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_hint);
    column->addWidget(m_box);

    // The suggestion list.
    m_list = new GlassPanel(14, this);
    m_list->setObjectName(QStringLiteral("placeSuggestions"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(6, 6, 6, 6);
    m_listLayout->setSpacing(2);
    m_header = new QWidget(m_list);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(10, 4, 10, 0);
    auto *recentTitle = new QLabel(tr("Recent"), m_header);
    recentTitle->setFont(fieldFont(font(), 10, QFont::DemiBold));
    QPalette secondary = recentTitle->palette();
    secondary.setColor(QPalette::WindowText, white(0.55));
    recentTitle->setPalette(secondary);
    headerRow->addWidget(recentTitle);
    headerRow->addStretch(1);
    m_clearRecents = new QToolButton(m_header);
    m_clearRecents->setObjectName(QStringLiteral("placeSearchClearRecents"));
    m_clearRecents->setFocusPolicy(Qt::NoFocus);
    m_clearRecents->setText(tr("Clear"));
    m_clearRecents->setToolTip(tr("Remove all recent searches"));
    m_clearRecents->setFont(fieldFont(font(), 10, QFont::Medium));
    m_clearRecents->setAutoRaise(true);
    m_clearRecents->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; color: %1; }")
            .arg(AppColors::lime().name()));
    headerRow->addWidget(m_clearRecents);
    // The header and the failure label keep the first two places of the list; rebuildRows appends
    // its rows after them and removes nothing but rows.
    m_listLayout->addWidget(m_header);
    m_failureLabel = new QLabel(m_list);
    m_failureLabel->setObjectName(QStringLiteral("placeSearchFailure"));
    m_failureLabel->setTextFormat(Qt::PlainText); // a server's words are never read as markup
    m_failureLabel->setWordWrap(true);
    m_failureLabel->setFont(fieldFont(font(), 12));
    m_failureLabel->setContentsMargins(10, 6, 10, 6);
    QPalette failurePalette = m_failureLabel->palette();
    failurePalette.setColor(QPalette::WindowText, white(0.75));
    m_failureLabel->setPalette(failurePalette);
    m_listLayout->addWidget(m_failureLabel);
    column->addWidget(m_list);

    // "Place not found."
    m_notFoundPanel = new GlassPanel(14, this);
    m_notFoundPanel->setObjectName(QStringLiteral("placeNotFound"));
    auto *notFoundRow = new QHBoxLayout(m_notFoundPanel);
    notFoundRow->setContentsMargins(12, 8, 12, 8);
    auto *notFound = new QLabel(tr("Place not found."), m_notFoundPanel);
    notFound->setFont(AppFonts::caption());
    notFound->setPalette(secondary);
    notFoundRow->addWidget(notFound);
    column->addWidget(m_notFoundPanel, 0, Qt::AlignLeft);

    // The property is looked up by this string at run time, so it must keep matching the declared
    // property's name.
    m_widthAnimation = new QPropertyAnimation(this, "fieldWidth", this);
    m_widthAnimation->setDuration(300);
    m_widthAnimation->setEasingCurve(QEasingCurve::OutCubic);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFieldWidth(narrowWidth);

    // textEdited reports the user's edits and not setText, so the handler of queryChanged can
    // write to the line edit without calling setQuery again.
    connect(m_edit, &QLineEdit::textEdited, this, &PlaceSearchField::editedText);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_model->setQuery(QString());
    });
    connect(m_clearRecents, &QToolButton::clicked, this, &PlaceSearchField::clearRecents);
    connect(m_model, &PlaceSearchModel::queryChanged, this, [this] {
        // setText moves the cursor to the end. Writing back equal text would throw the cursor out
        // of the middle of a word while the user types there.
        if (m_edit->text() != m_model->query())
            m_edit->setText(m_model->query());
        setNotFound(false);
        // Called in its own right, because setNotFound returns early when the message was not
        // showing.
        refresh();
    });
    connect(m_model, &PlaceSearchModel::suggestionsChanged, this, [this] {
        rebuildRows();
        // Recent searches listed under an empty query do not count as a typed query.
        if (!m_model->query().isEmpty() && !m_model->suggestions().isEmpty())
            TourController::shared().report(TourEvent::placeQueryTyped);
    });
    connect(m_model, &PlaceSearchModel::highlightedChanged, this, &PlaceSearchField::refreshHighlight);
    connect(m_model, &PlaceSearchModel::failureChanged, this, &PlaceSearchField::refresh);
    connect(m_model, &PlaceSearchModel::searchingChanged, this, &PlaceSearchField::refresh);
    connect(&state, &AppState::focusPlaceSearchChanged, this, [this] {
        m_edit->setFocus(Qt::ShortcutFocusReason);
        // In a window that is not active, setFocus just records the focus widget and no FocusIn
        // arrives, so the field is opened by hand. If FocusIn did arrive, this second call returns
        // at once.
        if (m_edit->hasFocus() || window()->focusWidget() == m_edit)
            setFocused(true);
    });
    connect(&state, &AppState::viewportChanged, this, &PlaceSearchField::updateSearchRegion);
    connect(&state, &AppState::mapStyleChanged, this, &PlaceSearchField::rebuildRows);
    if (MyLocationModel *location = state.myLocation())
        connect(location, &MyLocationModel::changed, this, &PlaceSearchField::updateSearchRegion);
    updateSearchRegion();
    rebuildRows();
    refresh();
}

void PlaceSearchField::setFieldWidth(int width)
{
    // sizeHint reads this value, so it is stored before updateGeometry makes the parent's layout
    // ask again. The width animation passes through here at every step.
    m_fieldWidth = width;
    updateGeometry();
    // Over a map the map's panels give the field its width; on its own it takes it itself.
    if (isWindow())
        resize(width, heightForWidth(width));
}

QSize PlaceSearchField::sizeHint() const
{
    return {m_fieldWidth, heightForWidth(m_fieldWidth)};
}

QSize PlaceSearchField::minimumSizeHint() const
{
    return {minimumFieldWidth, heightForWidth(minimumFieldWidth)};
}

// The wrapping failure text makes the height depend on the width. Hidden parts take no room, so a
// closed field comes down to the 40 of its box, the same value used while there is no layout.
int PlaceSearchField::heightForWidth(int width) const
{
    QLayout *column = layout();
    if (!column)
        return 40;
    return column->hasHeightForWidth() ? column->totalHeightForWidth(width)
                                       : column->totalSizeHint().height();
}

void PlaceSearchField::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    // Stored before the calls below: clearFocus sends a FocusOut through eventFilter back into
    // setFocused(false), which must find the new value and return.
    m_focused = focused;
    if (m_state)
        m_state->setPlaceSearchFocused(focused);
    if (!focused && m_edit->hasFocus())
        m_edit->clearFocus();
    m_widthAnimation->stop();
    if (isVisible()) {
        // Starts from the present width, so a field reopened while it is still shrinking turns
        // round where it is and does not jump.
        m_widthAnimation->setStartValue(width());
        m_widthAnimation->setEndValue(targetWidth());
        m_widthAnimation->start();
    } else {
        // Nobody would see an animation of a hidden field, so the final width is set at once.
        setFieldWidth(targetWidth());
    }
    if (focused) {
        m_model->showRecents();
        TourController::shared().report(TourEvent::placeSearchFocused);
    }
    refresh();
}

void PlaceSearchField::setNotFound(bool notFound)
{
    if (notFound == m_notFound)
        return;
    // Once shown, the message stays until the query changes; the queryChanged handler takes it
    // down.
    m_notFound = notFound;
    refresh();
}

void PlaceSearchField::editedText(const QString &text)
{
    // The model holds the text and the line edit mirrors it, so clearing the model's query is
    // enough to empty both.
    m_model->setQuery(text);
}

void PlaceSearchField::refresh()
{
    m_box->setFocused(m_focused);
    const bool busy = isBusy();
    m_glass->setVisible(!busy);
    m_busy->setVisible(busy);
    m_glass->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), m_focused ? AppColors::lime() : white(0.5),
                                    14, devicePixelRatioF()));
    const bool empty = m_model->query().isEmpty();
    m_clear->setVisible(!empty);
    // The hint and the clear button exclude each other: text shows the button, an empty field at
    // rest shows the hint, and an empty field with the focus shows neither.
    m_hint->setVisible(empty && !m_focused);
    const QList<PlaceSearchModel::Suggestion> &suggestions = m_model->suggestions();
    // The first suggestion decides for the whole list: when it is a recent search, the title and
    // its Clear button appear.
    m_header->setVisible(!suggestions.isEmpty() && suggestions.first().kind == PlaceSearchModel::Kind::recent);
    // A search that failed says why where the suggestions would be.
    const std::optional<QString> &failure = m_model->failure();
    // Suggestions win over a failure: with two rows to show, the message stays hidden. An empty
    // query hides it as well.
    const bool saysFailure = failure && suggestions.isEmpty() && !empty;
    m_failureLabel->setText(failure.value_or(QString()));
    m_failureLabel->setVisible(saysFailure);
    // With neither rows nor a message, the panel would be an empty frame, so it is hidden even
    // while the field has the focus.
    m_list->setVisible(m_focused && (!suggestions.isEmpty() || saysFailure));
    m_notFoundPanel->setVisible(m_notFound);
    adjustSize();
}

bool PlaceSearchField::isBusy() const
{
    // A count and not a flag, since picks can overlap: with two under way, the first to finish
    // brings it from 2 to 1 and the spinner goes on.
    return m_model->isSearching() || m_resolving > 0;
}

void PlaceSearchField::rebuildRows()
{
    for (PlaceSuggestionRow *row : std::as_const(m_rows)) {
        // A rebuild can start inside a row's own handler, for example when its remove button is
        // clicked. Deleting the row directly would destroy an object still in use, so it is taken
        // out and hidden now and deleted once control is back in the event loop.
        m_listLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // The opacity is handed to a row when it is made, which is why a change of map style rebuilds
    // the rows.
    const double opacity = m_state && m_state->mapStyle() == MapStyleOption::topo ? 0.78 : 0.55;
    for (const PlaceSearchModel::Suggestion &suggestion : m_model->suggestions()) {
        auto *row = new PlaceSuggestionRow(*this, suggestion, m_list);
        row->setSecondaryOpacity(opacity);
        m_listLayout->addWidget(row);
        m_rows.append(row);
    }
    // New rows start unmarked; this marks the highlighted one again, and the one whose id is still
    // remembered as hovered.
    refreshHighlight();
    refresh();
}

void PlaceSearchField::refreshHighlight()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        PlaceSuggestionRow *row = m_rows.at(i);
        // The keyboard's highlight goes by index and the mouse's by id, so two rows can be lit at
        // once: index 0 highlighted while the pointer rests on row 2. The index fits because rows
        // are appended in the order of the suggestions.
        row->setActive(i == m_model->highlighted() || m_hoveredID == row->suggestion().id());
    }
}

void PlaceSearchField::hoverChanged(const QString &id, bool entered)
{
    // When the pointer moves between rows, the new row's enter may come before the old row's
    // leave. A leave therefore clears the id just when it is still its own.
    if (entered)
        m_hoveredID = id;
    else if (m_hoveredID == id)
        m_hoveredID.reset();
    refreshHighlight();
}

void PlaceSearchField::submit()
{
    // With nothing highlighted, Return does nothing and the field stays open.
    if (const std::optional<PlaceSearchModel::Suggestion> s = m_model->highlightedSuggestion())
        choose(*s);
}

void PlaceSearchField::cancel()
{
    m_model->setQuery(QString());
    setFocused(false);
}

void PlaceSearchField::clearRecents()
{
    // The stored list is emptied before the model is asked to show the recents again, so the old
    // entries are not listed once more.
    m_model->recents().save({});
    m_model->showRecents();
    m_model->setHighlighted(0);
}

// Both parameters are taken by value because a coroutine keeps its own copies across the wait. A
// reference to a row's suggestion could dangle by then, as rows are replaced, and the QPointer
// tells whether the field still exists.
QCoro::Task<void> choosePlaceOf(QPointer<PlaceSearchField> field, PlaceSearchModel::Suggestion suggestion)
{
    // A typed coordinate is named by the geocoder first: busy until it answers or times out.
    ++field->m_resolving;
    field->refresh();
    QCoro::Task<std::optional<PlacePin>> resolving = field->m_model->resolve(suggestion);
    const std::optional<PlacePin> pin = co_await resolving;
    // A window closed meanwhile gets nothing.
    if (!field)
        co_return;
    // Lowered before the checks below, so the spinner also stops when the place is not found.
    --field->m_resolving;
    field->refresh();
    // AppState can go away during the wait although the field is still there, so it is tested
    // separately.
    if (!field->m_state)
        co_return;
    if (!pin) {
        // The field stays open with its text, so the user can correct it and try again.
        field->setNotFound(true);
        co_return;
    }
    field->m_state->setPlacePin(pin);
    field->m_state->setZoomToPlace(AppState::PlaceCoordinate{pin->latitude, pin->longitude, 0.05});
    // Closes the field without emptying the query here, unlike cancel.
    field->setFocused(false);
    TourController::shared().report(TourEvent::placeResultPicked);
}

void PlaceSearchField::choose(const PlaceSearchModel::Suggestion &suggestion)
{
    // Dropping the returned task does not stop the work: a QCoro coroutine runs on and frees
    // itself when it ends.
    choosePlaceOf(QPointer<PlaceSearchField>(this), suggestion);
}

void PlaceSearchField::updateSearchRegion()
{
    if (!m_state)
        return;
    std::optional<GeoCoordinate> position;
    const MyLocationModel *location = m_state->myLocation();
    // The user's position counts when access is granted and a fix exists; otherwise the region is
    // worked out from the viewport alone.
    if (location && location->isAuthorized() && location->location())
        position = GeoCoordinate{location->location()->latitude, location->location()->longitude};
    // When no region can be worked out, the model keeps the one it had.
    if (const std::optional<SearchRegion> region = placeSearchRegion(m_state->viewport(), position))
        m_model->setSearchRegion(region);
}

bool PlaceSearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::FocusIn:
            setFocused(true);
            break;
        case QEvent::FocusOut:
            // A context menu of a row takes the keyboard for a moment, and another window may be
            // in front for a while: the field stays open for both.
            if (const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
                reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                setFocused(false);
            break;
        case QEvent::ShortcutOverride: {
            // These keys belong to the field while it has the focus, whatever the window binds.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return ||
                key == Qt::Key_Enter) {
                // Accepting makes Qt deliver the key as an ordinary KeyPress, handled in the case
                // below. Otherwise a window shortcut on the same key, such as Escape, would fire
                // instead.
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Down:
                m_model->moveHighlight(1);
                return true;
            case Qt::Key_Up:
                m_model->moveHighlight(-1);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                submit();
                return true;
            case Qt::Key_Escape:
                cancel();
                return true;
            // Other keys go on to the line edit and come back as textEdited when they change the
            // text.
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

PlaceSuggestionRow::PlaceSuggestionRow(PlaceSearchField &field, const PlaceSearchModel::Suggestion &suggestion,
                                       QWidget *parent)
    : QWidget(parent), m_field(&field), m_suggestion(suggestion)
{
    setObjectName(QStringLiteral("placeSuggestionRow"));
    // A click must not take the focus from the line edit: its FocusOut would close the list under
    // the pointer.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // Other kinds have no remove button, so m_remove is tested wherever it is used below.
    if (suggestion.kind == PlaceSearchModel::Kind::recent) {
        m_remove = new QToolButton(this);
        m_remove->setObjectName(QStringLiteral("placeSuggestionRemove"));
        m_remove->setFocusPolicy(Qt::NoFocus);
        m_remove->setFixedSize(18, 18);
        m_remove->setIcon(symbolIcon(QStringLiteral("xmark"), white(0.6)));
        m_remove->setIconSize(QSize(9, 9));
        m_remove->setToolTip(tr("Remove from Recents"));
        m_remove->setStyleSheet(QStringLiteral(
            "QToolButton { border: none; border-radius: 9px; background: rgba(255,255,255,26); }"));
        m_remove->hide();
        connect(m_remove, &QToolButton::clicked, this, &PlaceSuggestionRow::removeFromRecents);
    }
}

QSize PlaceSuggestionRow::sizeHint() const
{
    // A height of 42 leaves 8 above and below the 26-wide circle. The layout stretches the width
    // to the list.
    return QSize(200, 42);
}

void PlaceSuggestionRow::setActive(bool active)
{
    // Done before the early return, because the button follows the mouse alone: a row already lit
    // by the keyboard stays active when the pointer enters, yet its button must appear.
    if (m_remove)
        m_remove->setVisible(m_field && m_field->hoveredID() == m_suggestion.id());
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void PlaceSuggestionRow::setSecondaryOpacity(double opacity)
{
    m_secondaryOpacity = opacity;
    update();
}

QStringList PlaceSuggestionRow::contextMenuItems() const
{
    if (m_suggestion.source.type == PlaceSearchModel::Source::Type::recent)
        return {tr("Remove from Recents")};
    return {};
}

void PlaceSuggestionRow::removeFromRecents()
{
    // Tests the source's type and not the kind, because the value read next is the source's recent
    // entry.
    if (m_field && m_suggestion.source.type == PlaceSearchModel::Source::Type::recent)
        m_field->model().removeRecent(m_suggestion.source.recent);
}

void PlaceSuggestionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    if (m_active) {
        QPainterPath back;
        back.addRoundedRect(bounds, 8, 8);
        painter.fillPath(back, white(0.09));
    }
    // The kind's symbol in its circle.
    const QRectF circle(6, (bounds.height() - 26) / 2, 26, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.07));
    painter.drawEllipse(circle);
    const QColor ink = m_active ? white(0.95) : white(0.55);
    // Insets of 7 on each side leave a 12 x 12 symbol in the circle.
    paintSymbol(painter, circle.adjusted(7, 7, -7, -7), PlaceSearchField::kindSymbol(m_suggestion.kind), ink);

    // The title, the typed words in bold; text from a server is laid out as plain text.
    const double left = circle.right() + 10;
    // The text starts at 6 + 26 + 10 = 42. A row 300 wide leaves 252 for it, or 226 with the
    // remove button, which needs its own 18 plus the margin of 8.
    const double textWidth = bounds.width() - left - 6 - (m_remove ? 26 : 0);
    const QFont titleFont = fieldFont(font(), 13);
    QString title = QFontMetrics(titleFont).elidedText(m_suggestion.title, Qt::ElideRight, int(textWidth));
    QList<QTextLayout::FormatRange> formats;
    // The matches are positions in the full title, so the bold ranges are dropped once the title
    // has been shortened.
    if (title == m_suggestion.title) {
        for (const TextRange &range : PlaceSearchModel::emphasisedRanges(title, m_suggestion.matches)) {
            QTextLayout::FormatRange bold;
            bold.start = range.start;
            bold.length = range.length;
            bold.format.setFontWeight(QFont::Bold);
            formats.append(bold);
        }
    }
    const QFont subtitleFont = fieldFont(font(), 11);
    const bool hasSubtitle = !m_suggestion.subtitle.isEmpty();
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double subtitleHeight = hasSubtitle ? QFontMetricsF(subtitleFont).height() + 1 : 0;
    // Centres the two lines as one block: with a title 16 high and a subtitle of 13 + 1, a row of
    // 42 starts them at y = 6.
    double y = (bounds.height() - titleHeight - subtitleHeight) / 2;
    // A text layout is used because drawText has one font for the whole string and could not set
    // just the matches in bold.
    QTextLayout layout(title, titleFont);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(textWidth);
    layout.endLayout();
    painter.setPen(white(0.95));
    layout.draw(&painter, QPointF(left, y));
    if (hasSubtitle) {
        painter.setFont(subtitleFont);
        painter.setPen(white(m_secondaryOpacity));
        const QString subtitle =
            QFontMetrics(subtitleFont).elidedText(m_suggestion.subtitle, Qt::ElideRight, int(textWidth));
        painter.drawText(QRectF(left, y + titleHeight + 1, textWidth, subtitleHeight), Qt::TextSingleLine,
                         subtitle);
    }
}

void PlaceSuggestionRow::resizeEvent(QResizeEvent *)
{
    // The row has no layout of its own, so the button is placed by hand: in a row of 300 x 42 it
    // lands at x = 274, y = 12.
    if (m_remove)
        m_remove->move(width() - 8 - m_remove->width(), (height() - m_remove->height()) / 2);
}

void PlaceSuggestionRow::enterEvent(QEnterEvent *)
{
    if (m_field)
        m_field->hoverChanged(m_suggestion.id(), true);
}

void PlaceSuggestionRow::leaveEvent(QEvent *)
{
    if (m_field)
        m_field->hoverChanged(m_suggestion.id(), false);
}

void PlaceSuggestionRow::mousePressEvent(QMouseEvent *event)
{
    // Acts on the press, without waiting for the release. Other buttons are ignored, which leaves
    // the right one to the context menu.
    if (event->button() == Qt::LeftButton && m_field)
        m_field->choose(m_suggestion);
}

void PlaceSuggestionRow::contextMenuEvent(QContextMenuEvent *event)
{
    if (contextMenuItems().isEmpty())
        return;
    auto *menu = new QMenu(this);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(contextMenuItems().first()), &QAction::triggered, this,
            &PlaceSuggestionRow::removeFromRecents);
    // The menu takes the keyboard with a popup focus reason, which eventFilter lets pass, so the
    // list stays open behind it.
    menu->popup(event->globalPos());
}

} // namespace fq
