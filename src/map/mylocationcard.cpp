/*
 * Shows the user's position in a card and turns its buttons into commands carrying that position.
 * Both widgets read the fix from the MyLocationModel reached through AppState, at the moment they
 * need it. The static isWanted() functions only answer whether a widget should show; neither
 * widget hides itself. In the card, model and map style changes lead to refresh(), while both
 * pills go through post(), which sends the command and then lowers the model's card flag.
 */
#include "map/mylocationcard.h"

#include "state/commandbus.h"
#include "state/mylocationmodel.h"
#include "widgets/flowlayout.h"
#include "widgets/pillbutton.h"
#include "widgets/symbolicon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace fq {

MyLocationCard::MyLocationCard(AppState &state, QWidget *parent) : GlassPanel(14, parent), m_state(&state)
{
    setObjectName(QStringLiteral("myLocationCard"));
    // 380 wide where the map has room, narrower where it has not.
    setMaximumWidth(preferredWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(
        symbolPixmap(QStringLiteral("location.circle.fill"), Qt::white, 22, devicePixelRatioF()));
    top->addWidget(symbol, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *title = new QLabel(tr("My Location"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(11);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    m_coordinate = new QLabel(this);
    m_coordinate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_accuracy = new QLabel(this);
    for (QLabel *label : {m_coordinate, m_accuracy}) {
        QFont f = label->font();
        f.setPointSizeF(8.5);
        label->setFont(f);
    }
    lines->addWidget(title);
    lines->addWidget(m_coordinate);
    lines->addWidget(m_accuracy);
    top->addLayout(lines, 1);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setFixedSize(20, 20);
    m_close->setIcon(symbolIcon(QStringLiteral("xmark"), QColor(255, 255, 255, 160)));
    m_close->setIconSize(QSize(10, 10));
    m_close->setToolTip(tr("Close"));
    // The radius of 10 is half the button's fixed size of 20, which makes the background a circle.
    m_close->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; border-radius: 10px; background: rgba(255,255,255,20); }"));
    top->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(top);

    // The two pills wrap under each other where the map leaves the card too little width.
    auto *actions = new FlowLayout(nullptr, 6);
    m_addWaypoint = new PillButton(tr("Add waypoint here"), QStringLiteral("mappin.and.ellipse"), true,
                                   [this] { post(QStringLiteral("FernquarryAddWaypointAtCoordinate")); });
    m_startRoute = new PillButton(tr("Start route here"),
                                  QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"), false,
                                  [this] { post(QStringLiteral("FernquarryStartRouteAtCoordinate")); });
    actions->addWidget(m_addWaypoint);
    actions->addWidget(m_startRoute);
    column->addLayout(actions);

    // Closing only lowers the flag in the model, which isWanted() reads. The state is checked
    // first because the QPointer turns null when AppState is destroyed.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_state && m_state->myLocation())
            m_state->myLocation()->setShowCard(false);
    });
    // A window may have no location model. The card is then still built, but only style changes
    // reach refresh().
    if (MyLocationModel *location = state.myLocation())
        connect(location, &MyLocationModel::changed, this, &MyLocationCard::refresh);
    // The opacity of the two text lines depends on the map style, so a new style needs a refresh
    // even when the position stands still.
    connect(&state, &AppState::mapStyleChanged, this, &MyLocationCard::refresh);
    refresh();
}

bool MyLocationCard::isWanted(const AppState &state)
{
    const MyLocationModel *location = state.myLocation();
    return location && location->showCard() && location->isAuthorized() && location->location();
}

QString MyLocationCard::accuracyText(const LocationFix &fix)
{
    // A missing, infinite, NaN or negative accuracy gives no text. The finite check also protects
    // the cast below, since converting NaN or infinity to an integer is undefined. A usable 12.6
    // is rounded to 13.
    if (!fix.accuracy || !std::isfinite(*fix.accuracy) || *fix.accuracy < 0)
        return {};
    return tr("Accurate to about %1 m").arg(qint64(std::round(*fix.accuracy)));
}

void MyLocationCard::refresh()
{
    // Without a fix the labels keep their last texts; isWanted() is false in that case.
    if (!m_state || !m_state->myLocation() || !m_state->myLocation()->location())
        return;
    const LocationFix &fix = *m_state->myLocation()->location();
    // Five decimals resolve about 1.1 m of latitude. asprintf() writes a decimal point in every
    // locale, so the comma can only separate the two numbers.
    m_coordinate->setText(QString::asprintf("%.5f, %.5f", fix.latitude, fix.longitude));
    const QString accuracy = accuracyText(fix);
    m_accuracy->setText(accuracy);
    m_accuracy->setVisible(!accuracy.isEmpty());
    // The text is more opaque over the topo style, about 78 percent against 55 percent elsewhere.
    const int alpha = m_state->mapStyle() == MapStyleOption::topo ? 199 : 140;
    for (QLabel *label : {m_coordinate, m_accuracy})
        label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, %1);").arg(alpha));
}

void MyLocationCard::post(const QString &name)
{
    if (!m_state || !m_state->myLocation() || !m_state->myLocation()->location())
        return;
    // The fix is copied, not referenced, so the coordinates stay the same even if handling the
    // command changes the model.
    const LocationFix fix = *m_state->myLocation()->location();
    CommandBus::shared().postScoped(
        name, m_state, {{QStringLiteral("lat"), fix.latitude}, {QStringLiteral("lon"), fix.longitude}});
    // The pointers are checked again because code run by the command may have destroyed the state.
    // The card is dismissed only after the command has been posted.
    if (m_state && m_state->myLocation())
        m_state->myLocation()->setShowCard(false);
}

RouteFromMyLocationButton::RouteFromMyLocationButton(AppState &state, QWidget *parent)
    : GlassPanel(14, parent), m_state(&state)
{
    setObjectName(QStringLiteral("routeFromMyLocation"));
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(8, 8, 8, 8);
    // Posts directly, with the same guard and copy as the card's post(), but leaves the model's
    // card flag alone.
    m_button = new PillButton(tr("From My Location"), QStringLiteral("location.fill"), true, [this] {
        if (!m_state || !m_state->myLocation() || !m_state->myLocation()->location())
            return;
        const LocationFix fix = *m_state->myLocation()->location();
        CommandBus::shared().postScoped(
            QStringLiteral("FernquarryAddRouteViaPoint"), m_state,
            {{QStringLiteral("lat"), fix.latitude}, {QStringLiteral("lon"), fix.longitude}});
    });
    m_button->setToolTip(tr("Start the new route at your current location"));
    box->addWidget(m_button);
}

bool RouteFromMyLocationButton::isWanted(const AppState &state)
{
    const MyLocationModel *location = state.myLocation();
    // A draft route ID ends the offer, so the button serves only as the start of a new route.
    return state.isCreatingRoute() && !state.draftRouteID() && location && location->isAuthorized() &&
           location->location();
}

QSize MyLocationCard::sizeHint() const
{
    // The pills may wrap, so the height depends on the width. It is therefore asked for at exactly
    // the preferred 380; the panel's general hint could belong to another width and serves only
    // when the layout has no such dependency.
    return {preferredWidth,
            hasHeightForWidth() ? heightForWidth(preferredWidth) : GlassPanel::sizeHint().height()};
}

} // namespace fq
