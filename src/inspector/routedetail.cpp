/*
 * Shows one route in the inspector: its name, figures, elevation chart, point list and routing
 * choices. The panel and the list keep the route's ObjectId and look the route up in the
 * ModelContext at each use, so one that is gone gives null instead of a stale pointer. Changes in
 * the context, the units or AppState lead to RouteDetail::refresh(), which measures the path and
 * then updates the list, the settings and the message. Edits go to the route or to AppState, and
 * m_syncing keeps values set by code from being taken for the user's. The average speed lives in
 * m_speedKmh and is not written to the route.
 */
#include "inspector/routedetail.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "widgets/appcolors.h"
#include "widgets/cardframe.h"
#include "widgets/symbolicon.h"
#include "formats/coordinateformat.h"
#include "inspector/elevationchart.h"
#include "inspector/elevationprofile.h"
#include "inspector/routefigures.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routecolor.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/routestatistics.h"
#include "routing/activitysettings.h"
#include "routing/routetransforms.h"
#include "preferences/apikeyfile.h"
#include "preferences/appsettings.h"
#include "settings/addkeybutton.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

namespace {

// A row of the point list: the checkbox and "3. Title" as the list draws them, the kind at the
// right edge in the caption font. The start and the end are always announced: their checkbox
// cannot be changed and is drawn disabled, while the row itself stays live to click.
class RoutePointDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws in two passes: first the row itself, then the kind on top at the right edge, 4 pixels
    // in. The second pass changes font and pen, so it is wrapped in save and restore to keep them
    // from the next row.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem row(option);
        initStyleOption(&row, index);
        // The model marks a fixed checkbox by giving a check state without the ItemIsUserCheckable
        // flag; this pair of tests finds those rows. The others go to the base class with the
        // untouched option, which it initialises itself.
        if ((row.features & QStyleOptionViewItem::HasCheckIndicator) &&
            !(index.flags() & Qt::ItemIsUserCheckable))
            paintWithFixedCheck(painter, row);
        else
            QStyledItemDelegate::paint(painter, option, index);
        const QString kind = index.data(RoutePointsModel::kindRole).toString();
        painter->save();
        painter->setFont(AppFonts::caption());
        QColor secondary = option.palette.color(QPalette::Text);
        secondary.setAlphaF(0.6f);
        painter->setPen(secondary);
        painter->drawText(option.rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, kind);
        painter->restore();
    }

private:
    // The row as the style draws it, but its checkbox in the disabled look.
    static void paintWithFixedCheck(QPainter *painter, const QStyleOptionViewItem &row)
    {
        const QWidget *view = row.widget;
        const QStyle *style = view ? view->style() : QApplication::style();
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &row, view);
        painter->save();
        // The whole row is drawn with the checkbox area cut out. Otherwise the style would paint
        // an enabled checkbox there, and it could show through under the disabled one.
        painter->setClipRegion(QRegion(row.rect).subtracted(box), Qt::IntersectClip);
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, view);
        painter->restore();

        painter->save();
        painter->setClipRect(box, Qt::IntersectClip);
        // The cut-out has no background yet, so the row's panel is painted there first. That
        // carries the tint of a focused point on behind the checkbox.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &row, painter, view);
        QStyleOptionViewItem check(row);
        check.rect = box;
        // The copied state may already hold a check bit. All three are cleared so that exactly one
        // of On and Off is set below; hover and focus go too, since the box does not react.
        check.state &= ~(QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_MouseOver |
                         QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
        check.state |= row.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        check.palette.setCurrentColorGroup(QPalette::Disabled);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, view);
        painter->restore();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Point rows

RoutePointsModel::RoutePointsModel(ObjectId route, const InspectorEnvironment &environment, QObject *parent)
    : QAbstractListModel(parent), m_route(route), m_env(environment)
{
    // Loaded here so that the list can size itself from the row count as soon as the model exists.
    reload();
}

// Besides an unknown id, a route that the context still knows but that is no longer inserted
// counts as no route. Callers must handle null.
Route *RoutePointsModel::route() const
{
    Route *r = m_env.context ? m_env.context->model<Route>(m_route) : nullptr;
    return r && r->isInserted() ? r : nullptr;
}

// Builds the rows and the point ids from the same sorted list, so m_rows[i] and m_points[i] belong
// to the same point; the two must be replaced together. Without a route both end up empty and so
// does the view.
void RoutePointsModel::reload()
{
    QList<RoutePointRows::Row> rows;
    QList<ObjectId> points;
    if (const Route *r = route()) {
        const QList<RoutePoint *> sorted = RoutePointRows::sortedPoints(r->points());
        rows = RoutePointRows::rows(sorted);
        for (const RoutePoint *p : sorted)
            points.append(p->objectId());
    }
    // The panel refreshes often (units, speed, messages): unchanged rows keep the view as it is.
    if (rows == m_rows && points == m_points) {
        // Equal rows can still look different: the check state and the focus tint are read live in
        // data(), not stored in the row. A repaint is therefore asked for, while a reset would
        // also lose the scroll position.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    m_points = std::move(points);
    endResetModel();
}

int RoutePointsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// The start and the end count as announced whatever their point type is. For a point between them
// the type is read from the context each time, and a point that cannot be found counts as not
// announced.
bool RoutePointsModel::isAnnounced(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return false;
    if (m_rows[row].isEnd())
        return true;
    const RoutePoint *p = m_env.context ? m_env.context->model<RoutePoint>(m_points[row]) : nullptr;
    return p && p->pointType() == RoutePointType::via;
}

void RoutePointsModel::setAnnounced(int row, bool announced)
{
    // The ends are refused here as well as in flags(), so no caller can change their type through
    // this method.
    if (row < 0 || row >= m_rows.size() || m_rows[row].isEnd() || !m_env.context)
        return;
    RoutePoint *p = m_env.context->model<RoutePoint>(m_points[row]);
    if (!p)
        return;
    p->setPointType(announced ? RoutePointType::via : RoutePointType::shaping);
    // A failed save leaves the change in the context for the next one.
    m_env.context->save();
}

QVariant RoutePointsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RoutePointRows::Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        // The title is filled in last, so a percent sign followed by a digit in it is not taken
        // for a place marker.
        return QStringLiteral("%1. %2").arg(row.number).arg(row.title);
    case Qt::CheckStateRole:
        return isAnnounced(index.row()) ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
        return row.isEnd() ? QStringLiteral("Start and end are always announced")
                           : QStringLiteral("Announce on device");
    case Qt::BackgroundRole: {
        // Matched by the point's order, not by the row number, the same value that focusPoint()
        // stores. At an alpha of 0.15 the text stays readable over the tint.
        const auto &focused = m_env.state ? m_env.state->focusedRoutePoint() : std::nullopt;
        if (focused && focused->order == row.order) {
            QColor lime = AppColors::lime();
            lime.setAlphaF(0.15f);
            return lime;
        }
        return {};
    }
    case kindRole:
        return RoutePointRows::kindRawValue(row.kind);
    case orderRole:
        return row.order;
    default:
        return {};
    }
}

bool RoutePointsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    // Just a full check counts as announced. The reload() that follows finds equal rows in the
    // usual case and then emits dataChanged, which repaints the checkbox.
    setAnnounced(index.row(), value.toInt() == Qt::Checked);
    reload();
    return true;
}

// The ends stay enabled, so a click on them still focuses the point, but they lack the checkable
// flag. The delegate uses that absence to draw their checkbox disabled.
Qt::ItemFlags RoutePointsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!m_rows[index.row()].isEnd())
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// ---------------------------------------------------------------------------------------------
// Point list

RoutePointsList::RoutePointsList(ObjectId route, const InspectorEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_env(environment), m_model(new RoutePointsModel(route, environment, this))
{
    setObjectName(QStringLiteral("routePointsList"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_header = new QToolButton(this);
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_header, &QToolButton::clicked, this, &RoutePointsList::toggle);
    column->addWidget(m_header);
    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    body->addWidget(secondaryCaptionLabel(QStringLiteral("Click a point to show it on the map. Checked points are announced "
                                              "as stops on the device; others only shape the line."),
                               m_body));
    m_view = new QListView(m_body);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new RoutePointDelegate(m_view));
    // The rows share one height, which showRows() relies on when it multiplies the height of row
    // 0.
    m_view->setUniformItemSizes(true);
    m_view->setFont(AppFonts::callout());
    m_view->setFrameShape(QFrame::NoFrame);
    // The focused point is marked by the model's background colour, so a selection of the view's
    // own would be a second, competing highlight.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    // This turns off text editors alone. A click on a checkbox is handled by the delegate and
    // still reaches setData().
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex &index) { focusPoint(index.row()); });
    body->addWidget(m_view);
    column->addWidget(m_body);
    if (m_env.state) {
        // The model reads the focus at paint time, so a repaint of the viewport is enough and no
        // reload is needed. qOverload picks the update() without arguments.
        connect(m_env.state, &AppState::focusedRoutePointChanged, m_view->viewport(),
                qOverload<>(&QWidget::update));
    }
    // The model has just loaded its rows.
    showRows();
}

// m_expanded stays empty until the header is clicked, and until then the row count decides. After
// a click the user's choice holds, even when points are added or removed.
bool RoutePointsList::isExpanded() const
{
    return m_expanded.value_or(RoutePointRows::isExpandedByDefault(m_model->rowCount()));
}

void RoutePointsList::toggle()
{
    m_expanded = !isExpanded();
    refresh();
}

// Passes on the row's stored order and position, so the focus does not depend on the point object.
// A row out of range, or a panel without a state, changes nothing.
void RoutePointsList::focusPoint(int row)
{
    if (!m_env.state || row < 0 || row >= m_model->rows().size())
        return;
    const RoutePointRows::Row &r = m_model->rows()[row];
    AppState::FocusedRoutePoint focused;
    focused.order = int(r.order);
    focused.latitude = r.latitude;
    focused.longitude = r.longitude;
    m_env.state->setFocusedRoutePoint(focused);
}

void RoutePointsList::refresh()
{
    m_model->reload();
    showRows();
}

// Sizes the list to its rows up to twelve, beyond which it scrolls. With rows 20 pixels high, 5
// points give 5 * 20 + 4 = 104 and 30 points give 12 * 20 + 4 = 244.
void RoutePointsList::showRows()
{
    const int count = m_model->rowCount();
    // RouteDetail::refresh() reads this hidden state to decide whether the surrounding card is
    // shown.
    setVisible(count >= 2);
    m_header->setText(QStringLiteral("Route points (%1)").arg(count));
    m_header->setIcon(symbolIcon(isExpanded() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    m_body->setVisible(isExpanded());
    // sizeHintForRow() gives -1 for an empty list; the floor of 18 keeps the height positive.
    const int rowHeight = std::max(m_view->sizeHintForRow(0), 18);
    m_view->setFixedHeight(std::min(count, 12) * rowHeight + 4);
}

// ---------------------------------------------------------------------------------------------
// Panel

namespace {

// The speed of the activity the window works with for this route: the route's own (selecting a
// route switches the window to it), or the one being drawn with. The figures of a route are then
// the same however the window came to show it, and after a restart.
double startingSpeedKmh(const Route &route, const AppState *state)
{
    // Without a state there is no drawing in progress, so the profile is inferred from the route.
    const RouteProfile profile = state && state->isCreatingRoute() ? state->routeProfile()
                                                                   : RouteTransforms::inferProfile(route);
    return ActivitySettings::shared().defaults(profile).speedKmh;
}

} // namespace

// Keeps the route's id, not the reference. The starting speed is worked out before any widget
// exists, because the refresh() near the end needs it for the duration and the speed row.
RouteDetail::RouteDetail(Route &route, const InspectorEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_id(route.objectId()), m_env(environment),
      m_speedKmh(startingSpeedKmh(route, environment.state))
{
    setObjectName(QStringLiteral("routeDetail"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Name: the same text in another Unicode form is the same name.
    m_name = new ItemNameField(m_id, m_env, true, this);
    m_name->setObjectName(QStringLiteral("routeName"));
    column->addWidget(m_name);

    // Editing: how to add points, or the side being extended.
    m_idleEditing = new QWidget(this);
    auto *idle = new QVBoxLayout(m_idleEditing);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(4);
    idle->addWidget(secondaryCaptionLabel(QStringLiteral("Click on the route line to add a point; drag it to reshape."),
                               m_idleEditing));
    m_addPoints = new QPushButton(symbolIcon(QStringLiteral("plus.circle")), QStringLiteral("Add points to route"),
                                  m_idleEditing);
    m_addPoints->setToolTip(QStringLiteral("Click the map to add points before the start or after the end of this route"));
    connect(m_addPoints, &QPushButton::clicked, this,
            [] { CommandBus::shared().post(QStringLiteral("FernquarryExtendRoute")); });
    idle->addWidget(m_addPoints, 0, Qt::AlignLeft);
    idle->addWidget(secondaryCaptionLabel(QStringLiteral("Or drag waypoints from the sidebar onto this panel to add them to the end."),
                               m_idleEditing));
    column->addWidget(m_idleEditing);

    m_extendEditing = new QWidget(this);
    auto *extend = new QVBoxLayout(m_extendEditing);
    extend->setContentsMargins(0, 0, 0, 0);
    extend->setSpacing(6);
    auto *sides = new QHBoxLayout;
    sides->setSpacing(0);
    m_extendSide = new QButtonGroup(this);
    const QStringList sideTitles{QStringLiteral("Add after end"), QStringLiteral("Add before start")};
    for (int i = 0; i < 2; ++i) {
        auto *button = new QPushButton(sideTitles[i], m_extendEditing);
        button->setCheckable(true);
        // The id carries the meaning: 0 is after the end, 1 is before the start. The handler below
        // and refreshEditing() both depend on it, so the titles must keep this order.
        m_extendSide->addButton(button, i);
        sides->addWidget(button);
    }
    m_extendSide->setExclusive(true);
    // idClicked comes from the user's clicks, not from the setChecked() in refreshEditing(), so
    // showing the state does not set it again.
    connect(m_extendSide, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_env.state)
            m_env.state->setExtendBeforeStart(id == 1);
    });
    extend->addLayout(sides);
    m_extendHint = secondaryCaptionLabel(QString(), m_extendEditing);
    extend->addWidget(m_extendHint);
    column->addWidget(m_extendEditing);

    // Figures.
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    m_distance = new StatCard(QStringLiteral("Distance"), StatCard::missingValue, {}, this);
    m_duration = new StatCard(QStringLiteral("Duration"), StatCard::missingValue, {}, this);
    m_ascent = new StatCard(QStringLiteral("Elev ↑"), StatCard::missingValue, {}, this);
    m_descent = new StatCard(QStringLiteral("Elev ↓"), StatCard::missingValue, {}, this);
    grid->addWidget(m_distance, 0, 0);
    grid->addWidget(m_duration, 0, 1);
    grid->addWidget(m_ascent, 1, 0);
    grid->addWidget(m_descent, 1, 1);
    column->addLayout(grid);

    m_elevationNote = secondaryCaptionLabel(QString(), this);
    column->addWidget(m_elevationNote);
    m_elevationKey = new AddKeyButton(APIKeyKind::mapTiler, this);
    column->addWidget(m_elevationKey, 0, Qt::AlignLeft);

    m_chart = new ElevationChart(this);
    column->addWidget(m_chart);

    auto *pointsCard = new CardFrame(this);
    pointsCard->setObjectName(QStringLiteral("routePointsCard"));
    m_pointsCard = pointsCard;
    m_points = new RoutePointsList(m_id, m_env, pointsCard);
    pointsCard->contentLayout()->addWidget(m_points);
    column->addWidget(pointsCard);

    // Routing choices.
    auto *settingsCard = new CardFrame(this);
    QVBoxLayout *settings = settingsCard->contentLayout();
    settings->setSpacing(8);
    auto *speedRow = new QHBoxLayout;
    m_speedLabel = new QLabel(settingsCard);
    m_speed = new QDoubleSpinBox(settingsCard);
    // The range is in the unit on display, not in km/h. m_speedKmh may lie outside it; the box
    // then shows the nearest limit and the stored speed is untouched.
    m_speed->setRange(1, 200);
    m_speed->setSingleStep(5);
    m_speed->setDecimals(2);
    // A value is reported once the entry is finished. Otherwise typing 80 would first apply 8, and
    // syncSpeed() would rewrite the box in the middle of the entry.
    m_speed->setKeyboardTracking(false);
    speedRow->addWidget(m_speedLabel, 1);
    speedRow->addWidget(m_speed);
    settings->addLayout(speedRow);
    connect(m_speed, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (!m_syncing)
            setAverageSpeedKmh(RouteFigures::speedFromDisplayed(value, AppSettings::shared().measurementSystem()));
    });

    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel(QStringLiteral("Colour"), settingsCard));
    m_color = new QComboBox(settingsCard);
    // The empty string stands for no colour of its own. The handler below turns it into nullopt,
    // and refreshSettings() turns a missing colour back into it to find this entry.
    m_color->addItem(QStringLiteral("Default"), QString());
    for (const QString &name : RouteFigures::garminColorNames())
        m_color->addItem(name, name);
    colorRow->addWidget(m_color, 1);
    settings->addLayout(colorRow);
    // activated is emitted for the user's choice alone, so refreshSettings() can set the index
    // without writing the colour to the route again.
    connect(m_color, &QComboBox::activated, this, [this](int index) {
        Route *r = this->route();
        if (!r || index < 0)
            return;
        const QString name = m_color->itemData(index).toString();
        setRouteDisplayColor(*r, name.isEmpty() ? std::nullopt : std::optional<QString>(name));
    });

    auto *profileRow = new QHBoxLayout;
    profileRow->addWidget(new QLabel(QStringLiteral("Profile"), settingsCard));
    m_profile = new QComboBox(settingsCard);
    for (RouteProfile profile : allRouteProfiles())
        m_profile->addItem(symbolIcon(routeProfileSymbolName(profile)), routeProfileLabel(profile),
                           routeProfileRawValue(profile));
    profileRow->addWidget(m_profile, 1);
    settings->addLayout(profileRow);
    // The box is filled from allRouteProfiles(), so its index can be used in that list directly.
    connect(m_profile, &QComboBox::activated, this, [this](int index) {
        if (m_env.state && index >= 0)
            m_env.state->setRouteProfile(allRouteProfiles().at(index));
    });

    m_avoidMotorways = new QCheckBox(QStringLiteral("Avoid motorways"), settingsCard);
    m_avoidTolls = new QCheckBox(QStringLiteral("Avoid tolls"), settingsCard);
    settings->addWidget(m_avoidMotorways);
    settings->addWidget(m_avoidTolls);
    // Changes one option and leaves the rest: it copies the current options, sets the given member
    // and writes the whole set back. The checkboxes emit toggled for changes made by code too,
    // hence the m_syncing test. The slots below capture this lambda by value because they outlive
    // the constructor.
    auto setOption = [this](bool RouteOptions::*field, bool on) {
        if (!m_env.state || m_syncing)
            return;
        RouteOptions options = m_env.state->routeOptions();
        options.*field = on;
        m_env.state->setRouteOptions(options);
    };
    connect(m_avoidMotorways, &QCheckBox::toggled, this,
            [setOption](bool on) { setOption(&RouteOptions::avoidMotorways, on); });
    connect(m_avoidTolls, &QCheckBox::toggled, this, [setOption](bool on) { setOption(&RouteOptions::avoidTolls, on); });

    m_message = new QLabel(settingsCard);
    m_message->setWordWrap(true);
    m_message->setFont(AppFonts::caption());
    AppColors::followPalette(m_message, [this] { inkMessage(); });
    settings->addWidget(m_message);
    m_routingKey = new AddKeyButton(APIKeyKind::openRouteService, settingsCard);
    settings->addWidget(m_routingKey, 0, Qt::AlignLeft);
    column->addWidget(settingsCard);

    // Runs once all widgets exist and before the signals of the context and the state are
    // connected, so no update can reach a half-built panel.
    refresh();
    if (m_env.context) {
        connect(m_env.context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
            // The route's points are models of their own: any change may be one of them.
            if (!changes.isEmpty())
                refresh();
        });
    }
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this, &RouteDetail::refresh);
    if (AppState *state = m_env.state) {
        // These signals change only which editing block is shown, so they skip the full refresh
        // and its measuring of the path.
        for (auto signal : {&AppState::isExtendingRouteChanged, &AppState::draftRouteIDChanged,
                            &AppState::extendBeforeStartChanged, &AppState::isCreatingRouteChanged})
            connect(state, signal, this, &RouteDetail::refreshEditing);
        for (auto signal : {&AppState::routingErrorChanged, &AppState::routingNoticeChanged,
                            &AppState::routeOptionsChanged, &AppState::elevationNotesChanged})
            connect(state, signal, this, &RouteDetail::refresh);
        // A new activity brings its own average speed.
        connect(state, &AppState::routeProfileChanged, this, [this] {
            // A speed typed into the panel is replaced here. The handler exists only when there is
            // a state, so m_env.state needs no test.
            setAverageSpeedKmh(ActivitySettings::shared().defaults(m_env.state->routeProfile()).speedKmh);
            refresh();
        });
    }
}

Route *RouteDetail::route() const
{
    Route *r = m_env.context ? m_env.context->model<Route>(m_id) : nullptr;
    return r && r->isInserted() ? r : nullptr;
}

// The speed is stored first because both calls read it: syncSpeed() for the label and the box,
// refresh() for the duration.
void RouteDetail::setAverageSpeedKmh(double kmh)
{
    m_speedKmh = kmh;
    syncSpeed();
    refresh();
}

void RouteDetail::syncSpeed()
{
    const MeasurementSystem system = AppSettings::shared().measurementSystem();
    const UnitText label = formatSpeedKmh(system, m_speedKmh);
    m_speedLabel->setText(QStringLiteral("Speed: %1 %2").arg(label.first, label.second));
    // The box rounds to two decimals, and without the guard that rounded value would come back as
    // the user's. Shown in miles per hour, 50 km/h becomes 31.07, which converts back to about
    // 50.002 km/h.
    m_syncing = true;
    m_speed->setValue(RouteFigures::displayedSpeed(m_speedKmh, system));
    m_syncing = false;
}

// The extend block needs this very route to be the draft; extending another route does not open it
// here. While a new route is drawn and this one is not being extended, both blocks are hidden.
void RouteDetail::refreshEditing()
{
    const AppState *state = m_env.state;
    const bool extending = state && state->isExtendingRoute() && state->draftRouteID() == m_id;
    const bool drawing = state && state->isCreatingRoute();
    m_extendEditing->setVisible(extending);
    m_idleEditing->setVisible(!extending && !drawing);
    if (extending) {
        const bool before = state->extendBeforeStart();
        m_extendSide->button(before ? 1 : 0)->setChecked(true);
        m_extendHint->setText(QStringLiteral("Click the map to add points %1. Hold Alt while clicking for a straight "
                                             "line, for example off-road or a ferry. Zoom and move the map as you "
                                             "like. Click Done when finished.")
                                  .arg(before ? QStringLiteral("before the start") : QStringLiteral("to the end")));
    }
}

void RouteDetail::refreshSettings()
{
    // Needed for the two checkboxes, whose toggled signal would otherwise write the options back
    // to the state while they are being read from it.
    m_syncing = true;
    if (const Route *r = route()) {
        const QString color = routeDisplayColor(routeExtensionElements(*r)).value_or(QString());
        // A colour that is not in the list gives -1, which leaves the box without a selection
        // instead of naming a wrong one.
        m_color->setCurrentIndex(m_color->findData(color));
    }
    if (const AppState *state = m_env.state) {
        m_profile->setCurrentIndex(int(allRouteProfiles().indexOf(state->routeProfile())));
        m_avoidMotorways->setChecked(state->routeOptions().avoidMotorways);
        m_avoidTolls->setChecked(state->routeOptions().avoidTolls);
    }
    m_syncing = false;
    // Must come after the flag is cleared: syncSpeed() sets and clears the same flag, so a call
    // inside the guarded part would end the guard early.
    syncSpeed();
}

void RouteDetail::refreshMessage()
{
    const AppState *state = m_env.state;
    // The error, the notice and the profile all come from the state, so without it there is
    // nothing to report and no key to offer.
    if (!state) {
        m_message->hide();
        m_routingKey->hide();
        return;
    }
    const QString key = APIKeyFile::shared().key(APIKeyKind::openRouteService);
    const RouteFigures::RoutingMessage message =
        RouteFigures::routingMessage(state->routingError(), state->routingNotice(), state->routeProfile(),
                                     key.isEmpty() ? std::nullopt : std::optional<QString>(key));
    m_message->setText(message.text);
    m_message->setVisible(message.kind != RouteFigures::RoutingMessage::Kind::none);
    // Set before inkMessage(), which picks the colour from it.
    m_messageIsError = message.kind == RouteFigures::RoutingMessage::Kind::error;
    inkMessage();
    m_routingKey->setVisible(message.offersKey);
}

// Starts from the palette the label inherits, not from its own, whose text colour this method has
// already overwritten. Otherwise the colour of an earlier error could carry over into a notice. It
// must run again when the kind of message or the palette changes.
void RouteDetail::inkMessage()
{
    const QPalette surroundings = AppColors::inheritedPalette(m_message);
    const QColor text = surroundings.color(QPalette::WindowText);
    QPalette p = m_message->palette();
    p.setColor(QPalette::WindowText, m_messageIsError ? AppColors::errorText(AppColors::isDark(surroundings))
                                                      : AppColors::withOpacity(text, 0.6));
    m_message->setPalette(p);
}

// Recomputes the whole panel from the route and the state. If the route is gone it returns at once
// and the last figures stay on screen.
void RouteDetail::refresh()
{
    Route *r = route();
    if (!r)
        return;
    refreshEditing();
    const MeasurementSystem system = AppSettings::shared().measurementSystem();
    // The path is decoded and measured once for the length, the climb and the profile.
    const MeasuredPath path = measuredPath(*r);
    const double length = path.length();
    if (length > 0) {
        const UnitText text = formatDistance(system, length);
        m_distance->setValue(text.first, text.second);
    } else {
        m_distance->setValue(StatCard::missingValue, {});
    }
    // Two cases give the missing sign: a path without length, and a speed and length for which
    // durationText() has no answer.
    m_duration->setValue(
        length > 0 ? RouteFigures::durationText(length, m_speedKmh).value_or(StatCard::missingValue)
                   : StatCard::missingValue,
        {});
    const RouteClimb climb = routeStatistics(*r, path);
    const AscentDescent vias = RouteFigures::viaPointClimb(r->points());
    auto showClimb = [system](StatCard *card, std::optional<double> stored, double fromVias) {
        // A stored climb wins, even when it is 0, which is then shown as 0. The sum over the via
        // points is a fallback, and there 0 means unknown: no stored value and a sum of 0 shows
        // the missing sign.
        const std::optional<double> value = stored ? stored : (fromVias > 0 ? std::optional(fromVias) : std::nullopt);
        if (value) {
            const UnitText text = formatElevation(system, *value);
            card->setValue(text.first, text.second);
        } else {
            card->setValue(StatCard::missingValue, {});
        }
    };
    showClimb(m_ascent, climb.ascent, vias.ascent);
    showClimb(m_descent, climb.descent, vias.descent);

    // Without a known ascent: why, or how to get one.
    const bool noAscent = !climb.ascent && !(vias.ascent > 0);
    const bool hasElevationKey = APIKeyFile::shared().hasKey(APIKeyKind::mapTiler);
    const QString note = m_env.state ? m_env.state->elevationNotes().value(m_id) : QString();
    m_elevationNote->setText(note);
    // The note and the key button exclude each other. With a key the note is shown if there is
    // one; without a key the button is shown and the note is held back. A known ascent hides both.
    m_elevationNote->setVisible(noAscent && hasElevationKey && !note.isEmpty());
    m_elevationKey->setVisible(noAscent && !hasElevationKey);

    const QList<ElevationSample> samples = elevationSamples(path.points, path.along);
    m_chart->setSamples(samples);
    m_chart->setVisible(!samples.isEmpty());
    m_points->refresh();
    // A route of fewer than two points lists nothing: no empty card in its place.
    m_pointsCard->setVisible(!m_points->isHidden());
    refreshSettings();
    refreshMessage();
}

} // namespace fq
