/*
 * Keeps a small card in step with one piece of shared state, the window's place pin. The widgets
 * are built once; from then on, changes in AppState lead to refresh, which reads the pin again and
 * fills, shows or hides the card. Actions flow the other way: a button sends a command carrying
 * the pin's coordinates and then clears the pin, while the close button just clears it. No button
 * hides the card itself, so the pin in AppState stays the single source of what is on screen.
 */
#include "places/ui/placepincard.h"

#include "widgets/touranchors.h"
#include "state/commandbus.h"
#include "widgets/pillbutton.h"
#include "widgets/symbolicon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

namespace {

// The pin symbol in two colours: a white pin on a red disc.
QPixmap redPinPixmap(int size, qreal ratio)
{
    // The bitmap holds device pixels while the painting below works in logical units: size 22 at
    // ratio 2 gives 44 x 44 pixels that still draw as 22 x 22.
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined contents, so it must be cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The white goes under the symbol and stays smaller than it, so that no white rim shows. At
    // size 22 it spans 4.4 to 17.6 across and 3.3 to 18.7 down.
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(size * 0.2, size * 0.15, size * 0.6, size * 0.7));
    paintSymbol(painter, QRectF(0, 0, size, size), QStringLiteral("mappin.circle.fill"), QColor(230, 57, 53));
    return pixmap;
}

QFont pinCardFont(const QFont &base, int pixels, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

PlacePinCard::PlacePinCard(AppState &state, QWidget *parent) : GlassPanel(14, parent), m_state(&state)
{
    setObjectName(QStringLiteral("placeCard"));
    TourAnchors::shared().publish(TourAnchor::placeCard, this);
    // 380 wide where the map has room, narrower where it has not.
    setMaximumWidth(preferredWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(redPinPixmap(22, devicePixelRatioF()));
    header->addWidget(symbol, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("placeCardName"));
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("placeCardSubtitle"));
    // Names come from servers: shown as they are, never read as markup.
    for (QLabel *label : {m_name, m_subtitle}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    m_name->setFont(pinCardFont(font(), 14, QFont::DemiBold));
    m_subtitle->setFont(pinCardFont(font(), 11, QFont::Normal));
    m_subtitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most two lines each.
    m_name->setMaximumHeight(2 * QFontMetrics(m_name->font()).lineSpacing());
    // Measured with the labels' own fonts, so these must be set first; wrapped text that needs a
    // third line is cut off.
    m_subtitle->setMaximumHeight(2 * QFontMetrics(m_subtitle->font()).lineSpacing());
    lines->addWidget(m_name);
    lines->addWidget(m_subtitle);
    header->addLayout(lines, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("placeCardClose"));
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setAutoRaise(true);
    m_close->setFixedSize(20, 20);
    m_close->setIcon(symbolIcon(QStringLiteral("xmark"), QColor(255, 255, 255, 160)));
    m_close->setIconSize(QSize(10, 10));
    m_close->setToolTip(tr("Remove pin"));
    m_close->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; border-radius: 10px; background: rgba(255,255,255,20); }"));
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(6);
    m_addWaypoint = new PillButton(tr("Add waypoint"), QStringLiteral("mappin.and.ellipse"), true, [this] {
        // The pin is dereferenced for its name before postAction can make its own check, so it is
        // tested here too.
        if (m_state && m_state->placePin())
            postAction(QStringLiteral("FernquarryAddWaypointAtCoordinate"), waypointName(*m_state->placePin()));
    });
    // The empty braces pass no name, so the command carries coordinates alone.
    m_startRoute = new PillButton(tr("Start route here"),
                                  QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"), false,
                                  [this] { postAction(QStringLiteral("FernquarryStartRouteAtCoordinate"), {}); });
    m_addToRoute = new PillButton(tr("Add to route"), QStringLiteral("plus.circle"), false,
                                  [this] { postAction(QStringLiteral("FernquarryAddRouteViaPoint"), {}); });
    m_addToRoute->setToolTip(tr("Add to current route"));
    for (PillButton *button : {m_addWaypoint, m_startRoute, m_addToRoute}) {
        button->setFocusPolicy(Qt::NoFocus);
        actions->addWidget(button);
    }
    actions->addStretch(1);
    // The pill buttons were made without a parent; joining the card's layout makes them its
    // children, so they are destroyed with it.
    column->addLayout(actions);

    connect(m_close, &QToolButton::clicked, this, &PlacePinCard::removePin);
    // The list needs all signals to have the same signature. Pin and map style feed the texts and
    // their opacity, the others the visibility of "Add to route".
    for (auto signal : {&AppState::placePinChanged, &AppState::mapStyleChanged, &AppState::isCreatingRouteChanged,
                        &AppState::draftRouteIDChanged, &AppState::selectedItemsChanged,
                        &AppState::libraryItemsChanged})
        connect(&state, signal, this, &PlacePinCard::refresh);
    refresh();
}

QString PlacePinCard::secondLine(const PlacePin &pin)
{
    if (!pin.subtitle.isEmpty())
        return pin.subtitle;
    // Five decimals, with a point in every locale: 47.123456 and 8.5 become "47.12346, 8.50000".
    return QString::asprintf("%.5f, %.5f", pin.latitude, pin.longitude);
}

QString PlacePinCard::waypointName(const PlacePin &pin)
{
    return pin.name.isEmpty() ? tr("Place") : pin.name;
}

double PlacePinCard::secondaryOpacity() const
{
    return m_state && m_state->mapStyle() == MapStyleOption::topo ? 0.78 : 0.55;
}

void PlacePinCard::removePin()
{
    if (m_state)
        m_state->setPlacePin(std::nullopt);
}

void PlacePinCard::postAction(const QString &name, const std::optional<QString> &waypointName)
{
    if (!m_state || !m_state->placePin())
        return;
    const PlacePin pin = *m_state->placePin();
    QVariantMap userInfo{{QStringLiteral("lat"), pin.latitude}, {QStringLiteral("lon"), pin.longitude}};
    if (waypointName)
        userInfo.insert(QStringLiteral("name"), *waypointName);
    // The receiver acts while the pin still exists; the card goes away afterwards.
    QPointer<AppState> state = m_state;
    CommandBus::shared().postScoped(name, state, userInfo);
    // A receiver may close the window and destroy this card too, so the local pointer is asked
    // here and not the member.
    if (state)
        state->setPlacePin(std::nullopt);
}

void PlacePinCard::refresh()
{
    const std::optional<PlacePin> pin = m_state ? m_state->placePin() : std::nullopt;
    // Past this check m_state is known to be set, since a pin can come from nowhere else; the
    // calls below rely on it.
    if (!pin) {
        hide();
        return;
    }
    m_name->setText(pin->name);
    m_subtitle->setText(secondLine(*pin));
    QPalette palette = m_subtitle->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, float(secondaryOpacity())));
    m_subtitle->setPalette(palette);
    m_addToRoute->setVisible(m_state->hasActiveRoute());
    show();
    // Wrapped text and the optional third button change the space needed, so the size is taken
    // anew after they are set.
    adjustSize();
}

QSize PlacePinCard::sizeHint() const
{
    // The labels wrap, so the height depends on the width and is asked for at 380.
    return {preferredWidth,
            hasHeightForWidth() ? heightForWidth(preferredWidth) : GlassPanel::sizeHint().height()};
}

} // namespace fq
