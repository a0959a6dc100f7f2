/*
 * Builds the panels that float over the map and keeps their content, visibility and place in step
 * with the app's state. MapChrome creates each panel inside a slot of one overlay layout, and a
 * signal from the state leads to update(), which sets the panels first and lays them out last. The
 * scale bar and the tile notice listen to the canvas themselves, while the zoom, north and import
 * buttons only post named commands and never touch the map. The style menu is the exception: it
 * writes the chosen style straight to the state. A MapCanvasView must be fully built beforehand,
 * because its canvas and measure panel are taken from it.
 */
#include "map/mapchrome.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/mylocationmodel.h"
#include "widgets/appcolors.h"
#include "widgets/glasspanel.h"
#include "widgets/symbolicon.h"
#include "map/mapcanvas.h"
#include "map/mapcanvasview.h"
#include "map/mapcontrolbar.h"
#include "map/mapreadout.h"
#include "map/measurepanel.h"
#include "map/mylocationcard.h"
#include "preferences/appsettings.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace fq {

QString mapStyleSymbol(MapStyleOption style)
{
    switch (style) {
    case MapStyleOption::standard:
        return QStringLiteral("map");
    case MapStyleOption::satellite:
        return QStringLiteral("globe.americas.fill");
    case MapStyleOption::hybrid:
        return QStringLiteral("map.fill");
    case MapStyleOption::topo:
        return QStringLiteral("mountain.2");
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler that
    // checks enum switches can point out a style added later without a symbol.
    return QStringLiteral("map");
}

// Rebuilds the menu from the state as it is at the call. Each action remembers whether its style
// was available then, so after the key changes the menu has to be filled again before a newly
// available style can be chosen.
void fillMapStyleMenu(QMenu *menu, AppState &state, bool mapTilerKeySet)
{
    // clear() also deletes the actions that the menu owns, and their connections go with them, so
    // filling the same menu again and again leaves no stale handlers behind.
    menu->clear();
    menu->setToolTipsVisible(true);
    // The menu belongs to its parent widget and can outlive the state, so the handlers hold a
    // guarded pointer and do nothing once the state is gone.
    QPointer<AppState> guarded(&state);
    for (MapStyleOption style : MapStyleRules::allCases()) {
        QAction *action = menu->addAction(symbolIcon(mapStyleSymbol(style)), MapStyleRules::rawValue(style));
        action->setCheckable(true);
        action->setChecked(state.mapStyle() == style);
        const bool available = MapStyleRules::isAvailable(style, mapTilerKeySet);
        action->setEnabled(available);
        action->setToolTip(MapStyleRules::disabledHelpText(style, mapTilerKeySet));
        QObject::connect(action, &QAction::triggered, menu, [guarded, style, available] {
            // The same style again stores nothing (no change is announced).
            if (guarded && available && guarded->mapStyle() != style)
                guarded->setMapStyle(style);
        });
    }
}

// Fills the menu once, for the moment of the call. A caller that keeps the menu while the style or
// the key changes has to run fillMapStyleMenu on it again.
QMenu *buildMapStyleMenu(AppState &state, bool mapTilerKeySet, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("mapStyleMenu"));
    fillMapStyleMenu(menu, state, mapTilerKeySet);
    return menu;
}

namespace {

// The button shows only an icon, so the help text doubles as the name that assistive tools read
// out. Without a focus policy a click leaves the keyboard focus where it was, for instance on the
// map.
QToolButton *makeControlButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(16, 16));
    button->setIcon(symbolIcon(symbol, QColor(0x30, 0x30, 0x30)));
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QFrame *makeControlDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedSize(28, 1);
    line->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 40);"));
    return line;
}

// Must be called from the widget's own paintEvent, since it opens a painter on the widget.
void paintMaterial(QWidget *widget, qreal radius, QColor fill)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is one pixel wide and centred on the path, so the half-pixel inset keeps it
    // whole inside the widget: at a width of 36 the path runs from 0.5 to 35.5 and the stroke
    // covers 0 to 36.
    const QRectF r = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(0, 0, 0, 30), 1));
    painter.setBrush(fill);
    painter.drawPath(roundedShape(r, radius));
}

} // namespace

MapControlsColumn::MapControlsColumn(AppState &state, QWidget *parent) : QWidget(parent), m_state(&state)
{
    setObjectName(QStringLiteral("mapControls"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_zoomIn = makeControlButton(QStringLiteral("plus"), tr("Zoom in"), this);
    m_zoomOut = makeControlButton(QStringLiteral("minus"), tr("Zoom out"), this);
    m_style = makeControlButton(mapStyleSymbol(state.mapStyle()), tr("Map style"), this);
    // A plain click opens the menu at once; the button has no action of its own. The style sheet
    // below then removes the little arrow that Qt would draw over the icon.
    m_style->setPopupMode(QToolButton::InstantPopup);
    m_style->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_north = makeControlButton(QStringLiteral("arrow.up"), tr("Reset north"), this);
    // The casts give the braced list a single element type, which the loop needs. The list is
    // evaluated from left to right, so its order is the order on screen, dividers included.
    for (QWidget *w : {static_cast<QWidget *>(m_zoomIn), static_cast<QWidget *>(makeControlDivider(this)),
                       static_cast<QWidget *>(m_zoomOut), static_cast<QWidget *>(makeControlDivider(this)),
                       static_cast<QWidget *>(m_style), static_cast<QWidget *>(makeControlDivider(this)),
                       static_cast<QWidget *>(m_north)})
        column->addWidget(w, 0, Qt::AlignHCenter);

    // The column knows no canvas: the three map buttons send a command by name and leave it to
    // whoever handles that command. The strings must therefore match the handler's exactly.
    connect(m_zoomIn, &QToolButton::clicked, this,
            [] { postCommand(QStringLiteral("FernquarryMapZoomIn")); });
    connect(m_zoomOut, &QToolButton::clicked, this,
            [] { postCommand(QStringLiteral("FernquarryMapZoomOut")); });
    connect(m_north, &QToolButton::clicked, this,
            [] { postCommand(QStringLiteral("FernquarryMapResetNorth")); });
    // The menu is filled afresh each time it opens, from the state and the key as they are then.
    auto *menu = new QMenu(m_style);
    menu->setObjectName(QStringLiteral("mapStyleMenu"));
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        if (m_state)
            fillMapStyleMenu(menu, *m_state, m_keySet);
    });
    m_style->setMenu(menu);
    connect(&state, &AppState::mapStyleChanged, this, &MapControlsColumn::updateStyleButton);
}

// Fills the menu before handing it out, so a caller that reads its actions without opening it
// still sees the current tick and enabled styles. Without a state the menu comes back with
// whatever it last held.
QMenu *MapControlsColumn::styleMenu()
{
    QMenu *menu = m_style->menu();
    if (m_state)
        fillMapStyleMenu(menu, *m_state, m_keySet);
    return menu;
}

// Storing the flag is enough, because both ways to the menu, opening it and styleMenu(), fill it
// anew and read the flag then.
void MapControlsColumn::setMapTilerKeySet(bool set)
{
    m_keySet = set;
}

void MapControlsColumn::updateStyleButton()
{
    if (m_state)
        m_style->setIcon(symbolIcon(mapStyleSymbol(m_state->mapStyle()), QColor(0x30, 0x30, 0x30)));
}

void MapControlsColumn::paintEvent(QPaintEvent *)
{
    paintMaterial(this, 10, QColor(250, 250, 250, 235));
}

MapAttributionRow::MapAttributionRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mapAttribution"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(4);
    // Gives the row a first content; MapChrome replaces it with the credits of the tiles really
    // drawn.
    setLinks(TileSources::mapTilerAttribution());
}

// Replaces all labels with one per link, in list order. An entry without an address becomes plain
// text, and an empty list hides the row, which MapChrome::update() relies on when it places the
// cursor readout.
void MapAttributionRow::setLinks(const QList<AttributionLink> &links)
{
    // The count matters for the empty list: m_links starts out empty too, so comparing alone would
    // return here on a first empty call and leave the row visible. With no labels in the layout
    // the code goes on to setVisible(false).
    if (links == m_links && layout()->count() > 0)
        return;
    m_links = links;
    auto *row = static_cast<QHBoxLayout *>(layout());
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // deleteLater() waits for the event loop, so a label that is still handling a click is not
    // destroyed under it.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    QFont font = this->font();
    font.setPixelSize(10);
    for (const AttributionLink &link : links) {
        auto *label = new QLabel(this);
        label->setFont(font);
        if (link.url.isEmpty()) {
            label->setText(link.text);
            label->setStyleSheet(QStringLiteral("color: #555;"));
        } else {
            // The credit text is escaped because the label reads it as rich text: an & or < in it
            // has to show as a character and not start markup.
            label->setText(QStringLiteral("<a href=\"%1\" style=\"color:#555; text-decoration:none\">%2</a>")
                               .arg(link.url.toString(QUrl::FullyEncoded), link.text.toHtmlEscaped()));
            label->setTextFormat(Qt::RichText);
            label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
            // QLabel emits linkActivated only while it is not set to open external links itself,
            // so the address is opened here.
            connect(label, &QLabel::linkActivated, this,
                    [](const QString &href) { QDesktopServices::openUrl(QUrl(href)); });
        }
        row->addWidget(label);
    }
    setVisible(!links.isEmpty());
}

// Built from the stored links and not from the labels, so it gives the same answer whether or not
// the row is visible.
QString MapAttributionRow::text() const
{
    QStringList parts;
    for (const AttributionLink &link : m_links)
        parts << link.text;
    return parts.join(QLatin1Char(' '));
}

// first() needs a non-empty list, so the MapTiler credits must keep their linked entry at the
// front; openStreetMapURL() leans on its own list in the same way.
QUrl MapAttributionRow::mapTilerURL()
{
    return TileSources::mapTilerAttribution().first().url;
}

QUrl MapAttributionRow::openStreetMapURL()
{
    return TileSources::openStreetMapAttribution().first().url;
}

void MapAttributionRow::paintEvent(QPaintEvent *)
{
    paintMaterial(this, 4, QColor(255, 255, 255, 170));
}

MapScaleView::MapScaleView(MapCanvas &canvas, QWidget *parent) : QWidget(parent), m_canvas(&canvas)
{
    setObjectName(QStringLiteral("mapScale"));
    // Only shows; the map beneath keeps its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont small = font();
    small.setPixelSize(10);
    setFont(small);
    // Both signals are needed: one repaints the bar while the map is moving, the other once it has
    // settled. A change of units in the settings alters the bar without any movement, hence the
    // third connection.
    connect(&canvas, &MapCanvas::regionChanged, this, qOverload<>(&QWidget::update));
    connect(&canvas, &MapCanvas::regionChanging, this, qOverload<>(&QWidget::update));
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this,
            qOverload<>(&QWidget::update));
}

// The bar may take a third of the map's width but at most 150: a map 300 wide allows 100, and from
// 450 on the limit stays at 150. sizeHint() reserves room for the same 150, so the two numbers
// have to change together.
ScaleBar MapScaleView::bar() const
{
    if (!m_canvas)
        return {};
    return scaleBarFor(m_canvas->metresPerPoint(), std::min(150.0, m_canvas->width() / 3.0),
                       AppSettings::shared().measurementSystem());
}

QSize MapScaleView::sizeHint() const
{
    // Room for the longest bar with its plate.
    return {150 + 8, 22};
}

void MapScaleView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    paintScaleBar(painter, QPointF(4, 16), bar());
}

MapTileNotice::MapTileNotice(MapCanvas &canvas, QWidget *parent) : QWidget(parent), m_canvas(&canvas)
{
    setObjectName(QStringLiteral("mapTileNotice"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 14, 7);
    row->setSpacing(8);
    m_symbol = new QLabel(this);
    m_symbol->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"), QColor(0x6b, 0x5a, 0x2a), 14,
                                     devicePixelRatioF()));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("mapTileNoticeText"));
    // Wrapping also gives the layout a height that depends on its width. sizeHint() needs that, as
    // heightForWidth() would otherwise return -1.
    m_text->setWordWrap(true);
    m_text->setStyleSheet(QStringLiteral("color: #3c3c3c;"));
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    setMaximumWidth(420);
    connect(&canvas, &MapCanvas::tileTroubleChanged, this, &MapTileNotice::refresh);
    refresh();
}

// The status number is used for a refusal only; the other kinds have wording that needs no number.
QString MapTileNotice::textFor(const TileTrouble &trouble)
{
    switch (trouble.kind) {
    case TileTrouble::Kind::offline:
        return tr("No internet connection: the map can't load its tiles.");
    case TileTrouble::Kind::unreachable:
        return tr("The tile server doesn't answer: the map can't load its tiles.");
    case TileTrouble::Kind::refused:
        return tr("The tile server refused the map's tiles (HTTP %1).").arg(trouble.status);
    case TileTrouble::Kind::unreadable:
        return tr("The tile server sent tiles that can't be read.");
    case TileTrouble::Kind::badAddress:
        return tr("The map's tile address is not valid.");
    }
    return {};
}

QSize MapTileNotice::sizeHint() const
{
    // One line where the map has room for it; the map's panels narrow it where it has not.
    const QMargins margins = layout()->contentsMargins();
    // Adds up the width of the unwrapped text by hand, since the size hint of a wrapping label
    // favours a narrower, taller block. With an icon 14 wide, a text of 200 gives 12 + 14 + 8 +
    // 200 + 2 + 14 = 250. A text of 500 would give 550, is cut to the maximum of 420 and gets the
    // height of its wrapped lines.
    const int oneLine = margins.left() + m_symbol->sizeHint().width() + layout()->spacing() +
                        m_text->fontMetrics().horizontalAdvance(m_text->text()) + 2 + margins.right();
    const int width = std::min(oneLine, maximumWidth());
    return {width, heightForWidth(width)};
}

// refresh() leaves the old words in the label when it hides the notice, so the hidden state has to
// be checked here. isHidden() looks at the notice's own flag, so the text is also given while the
// window is not yet on screen.
QString MapTileNotice::text() const
{
    return isHidden() ? QString() : m_text->text();
}

QString MapTileNotice::reliefTextFor(const TileTrouble &trouble, bool fromMapTiler)
{
    switch (trouble.kind) {
    case TileTrouble::Kind::offline:
        return tr("No internet connection: the 3D map shows no relief.");
    case TileTrouble::Kind::unreachable:
        return tr("The terrain server doesn't answer: the 3D map shows no relief.");
    case TileTrouble::Kind::refused:
        // Only a 401 or 403 from MapTiler is blamed on the key. A 500 from MapTiler, or a 403 from
        // another terrain server, gets the general wording with its number.
        return fromMapTiler && (trouble.status == 401 || trouble.status == 403)
                   ? tr("MapTiler refused the key (HTTP %1): the 3D map shows no relief.").arg(trouble.status)
                   : tr("The terrain server refused the heights (HTTP %1): the 3D map shows no relief.")
                         .arg(trouble.status);
    case TileTrouble::Kind::unreadable:
        return tr("The terrain server sent heights that can't be read: the 3D map shows no relief.");
    case TileTrouble::Kind::badAddress:
        return tr("The terrain server's address is not valid: the 3D map shows no relief.");
    }
    return {};
}

// Reads both troubles afresh from the canvas on each call, so it can be called at any time.
// Without a canvas there is no trouble and the notice hides.
void MapTileNotice::refresh()
{
    // The tiles first: without them the relief would not help.
    const std::optional<TileTrouble> tiles = m_canvas ? m_canvas->tileTrouble() : std::nullopt;
    const std::optional<TileTrouble> relief = m_canvas ? m_canvas->reliefTrouble() : std::nullopt;
    if (tiles)
        m_text->setText(textFor(*tiles));
    else if (relief)
        m_text->setText(reliefTextFor(*relief, m_canvas->reliefTroubleIsMapTilers()));
    setVisible(tiles || relief);
    // The size hint depends on the text just set, so the layout has to be told to ask for it
    // again.
    updateGeometry();
}

void MapTileNotice::paintEvent(QPaintEvent *)
{
    // Quiet: the light material of the map's other plates, not an alarm.
    paintMaterial(this, 10, QColor(255, 250, 235, 235));
}

EmptyMapCard::EmptyMapCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyMapCard"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->setSpacing(12);
    m_image = new QLabel(this);
    m_image->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setMaximumWidth(300);
    AppColors::keepSecondaryText(m_text);
    m_import = new QPushButton(tr("Import\u2026"), this);
    m_import->setDefault(true);
    stack->addWidget(m_image, 0, Qt::AlignHCenter);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
    stack->addWidget(m_text, 0, Qt::AlignHCenter);
    stack->addWidget(m_import, 0, Qt::AlignHCenter);
    connect(m_import, &QPushButton::clicked, this,
            [] { postCommand(QStringLiteral("FernquarryImportGPX")); });
    // setLibraryEmpty() returns early when nothing changes. Starting from the opposite value makes
    // the first call run through and fill in the picture, the texts and the button.
    m_libraryEmpty = false;
    setLibraryEmpty(true);
}

// Switches the card between its two forms: an invitation to import, with a button, and a hint that
// everything is hidden, without one.
void EmptyMapCard::setLibraryEmpty(bool empty)
{
    if (m_libraryEmpty == empty)
        return;
    m_libraryEmpty = empty;
    if (empty) {
        m_image->setPixmap(
            symbolPixmap(QStringLiteral("map.fill"), AppColors::lime(), 44, devicePixelRatioF()));
        m_title->setText(tr("No items on map"));
        m_text->setText(tr("Import a GPX file to see your tracks, routes and waypoints here."));
    } else {
        m_image->setPixmap(
            symbolPixmap(QStringLiteral("eye.slash"), QColor(0x80, 0x80, 0x80), 44, devicePixelRatioF()));
        m_title->setText(tr("No items visible"));
        m_text->setText(tr("Show items using the eye icon in the sidebar."));
    }
    m_import->setVisible(empty);
    // With items in the library the card is only a hint: clicks go through it to the map.
    setAttribute(Qt::WA_TransparentForMouseEvents, !empty);
    // The texts differ in length and the button comes or goes, so the card has to take its new
    // size.
    adjustSize();
}

void EmptyMapCard::paintEvent(QPaintEvent *)
{
    // The paper of the side columns, so its text reads in either appearance.
    paintMaterial(this, 16, AppColors::withOpacity(AppColors::paper(AppColors::isDark(palette())), 0.9));
}

// The view is the parent, so the chrome is deleted along with it. The slots get their places
// first, then their panels, then their show rules, and update() at the end brings everything to
// the current state.
MapChrome::MapChrome(AppState &state, MapCanvasView &view)
    : QObject(&view), m_state(&state), m_canvas(&view.canvas()), m_layout(new MapOverlayLayout(&view))
{
    using S = MapOverlayLayout;
    using P = OverlayPanel;
    m_layout->setPlacement(S::topLeading, Qt::AlignTop | Qt::AlignLeft, {12, 12, 12, 12});
    m_layout->setPlacement(S::controlsColumn, Qt::AlignBottom | Qt::AlignRight, {16, 16, 16, 16}, 0);
    m_layout->setPlacement(S::controlBar, Qt::AlignBottom | Qt::AlignHCenter, {0, 0, 0, 16});
    m_layout->setSlide(S::controlBar, P::up | P::left | P::right);
    m_layout->setPlacement(S::topTrailing, Qt::AlignTop | Qt::AlignRight, {12, 12, 12, 12});
    m_layout->setPlacement(S::cursorReadout, Qt::AlignBottom | Qt::AlignLeft, {12, 0, 0, 12});
    m_layout->setPlacement(S::attribution, Qt::AlignBottom | Qt::AlignLeft, {6, 6, 6, 6});
    m_layout->setPlacement(S::scaleBar, Qt::AlignBottom | Qt::AlignLeft, {8, 0, 0, 12});
    // The notices: the show-only-selected note and the map's own notice of its tiles.
    m_layout->setPlacement(S::showOnlySelected, Qt::AlignTop | Qt::AlignHCenter, {0, 60, 0, 0});
    m_layout->setSlide(S::showOnlySelected, P::down | P::left | P::right);
    m_layout->setPlacement(S::emptyCard, Qt::AlignCenter, {});
    m_layout->setSlide(S::emptyCard, P::up | P::down | P::left | P::right);
    // The marks come from marks(): the empty card is the one panel told to keep off the place pin.
    m_layout->setAvoidsMarks(S::emptyCard, true);
    m_layout->setMarks([this] { return marks(); });

    // The map draws neither scale nor credits of its own: theirs are panels among the others.
    MapCanvas &canvas = view.canvas();
    canvas.setShowsScale(false);
    canvas.setShowsAttribution(false);
    // Fitting the map to its content keeps the content clear of every panel that shows over it.
    canvas.setCoveredAreas(
        [layout = QPointer<MapOverlayLayout>(m_layout), map = QPointer<MapCanvas>(&canvas)] {
            QList<QRectF> covered;
            if (!layout || !map)
                return covered;
            layout->relayout(); // a panel that has just come or gone
            // The panels are not children of the canvas, so their corners go through the window,
            // the ancestor they share. A panel at (300, 50) in the window, over a map that starts
            // at (200, 0), covers the map from (100, 50). Hidden panels cover nothing.
            for (const QWidget *widget : layout->placedWidgets()) {
                if (widget->isVisible())
                    covered.append(
                        QRectF(map->mapFrom(map->window(), widget->mapTo(widget->window(), QPoint(0, 0))),
                               QSizeF(widget->size())));
            }
            return covered;
        });

    m_controls = new MapControlsColumn(state, m_layout->container(S::controlsColumn));
    m_layout->addWidget(S::controlsColumn, m_controls);
    m_attribution = new MapAttributionRow(m_layout->container(S::attribution));
    m_layout->addWidget(S::attribution, m_attribution);
    m_emptyCard = new EmptyMapCard(m_layout->container(S::emptyCard));
    m_layout->addWidget(S::emptyCard, m_emptyCard);
    m_controlBar = new MapControlBar(state, m_layout->container(S::controlBar));
    m_layout->addWidget(S::controlBar, m_controlBar);
    m_readout = new CursorReadout(state, m_layout->container(S::cursorReadout));
    // Asked with the coordinate under the cursor. No value means that no height is known, which is
    // the answer whenever the map is not showing relief.
    m_readout->setGroundHeight([canvas = QPointer<MapCanvas>(&canvas)](GeoCoordinate c) -> std::optional<double> {
        if (!canvas || !canvas->showsRelief())
            return std::nullopt;
        return canvas->relief().heightAt(geo::mapPointForCoordinate(c));
    });
    m_layout->addWidget(S::cursorReadout, m_readout);
    m_scale = new MapScaleView(canvas, m_layout->container(S::scaleBar));
    m_layout->addWidget(S::scaleBar, m_scale);
    m_notice = new MapTileNotice(canvas, m_layout->container(S::showOnlySelected));
    m_layout->addWidget(S::showOnlySelected, m_notice);
    m_overview = new OverviewMap(state, m_layout->container(S::topTrailing));
    m_layout->addWidget(S::topTrailing, m_overview);
    // The measuring panel sits below the overview map, and keeps its place longer.
    if ((m_measurePanel = view.measurePanel())) {
        // The view made this panel and stops placing it once its parent is another widget. It
        // still shows and hides it with the tool, and as its connection was made earlier, the
        // panel is already switched when update() lays out for the same toolChanged.
        m_layout->addWidget(S::topTrailing, m_measurePanel);
        m_layout->setImportance(m_measurePanel, 70);
    }
    m_locationCard = new MyLocationCard(state, m_layout->container(S::topLeading));
    m_layout->addWidget(S::topLeading, m_locationCard);
    m_layout->setImportance(m_locationCard, 80);
    m_fromMyLocation = new RouteFromMyLocationButton(state, m_layout->container(S::topLeading));
    m_layout->addWidget(S::topLeading, m_fromMyLocation);
    m_layout->setImportance(m_fromMyLocation, 75);

    // The layout keeps these rules and may ask them later, so they hold the state through a
    // guarded pointer; once it is gone they answer no and their slots stay hidden.
    QPointer<AppState> guarded(&state);
    auto controlsShown = [guarded] { return guarded && !guarded->hideMapControls(); };
    m_layout->setShowRule(S::controlsColumn, controlsShown);
    m_layout->setShowRule(S::controlBar, controlsShown);
    m_layout->setShowRule(S::cursorReadout,
                          [guarded] { return guarded && guarded->showCursorCoordinates(); });
    // The card shows only when the map has nothing of the user's on it: no visible item, no open
    // trip and no location dot. A missing location model counts as no dot.
    m_layout->setShowRule(S::emptyCard, [guarded] {
        const MyLocationModel *location = guarded ? guarded->myLocation() : nullptr;
        // An open trip is on the map too, even when no library item is.
        return guarded && guarded->visibleItems().isEmpty() && !guarded->tripDisplay() &&
               !(location && location->showsDot());
    });

    // The list deduces one type for all its entries, so a signal can join only if it is declared
    // by AppState with the same parameters as the others. One that differs needs its own connect.
    for (auto signal :
         {&AppState::hideMapControlsChanged, &AppState::showCursorCoordinatesChanged,
          &AppState::mapStyleChanged, &AppState::showOnlySelectedChanged, &AppState::visibleItemsChanged,
          &AppState::libraryItemsChanged, &AppState::showOverviewMapChanged, &AppState::toolChanged,
          &AppState::viewportChanged, &AppState::placePinChanged, &AppState::tripDisplayChanged})
        connect(&state, signal, this, &MapChrome::update);
    if (MyLocationModel *location = state.myLocation())
        connect(location, &MyLocationModel::changed, this, &MapChrome::update);
    // The credits follow the tiles drawn, whatever changed them.
    connect(&canvas.content(), &MapContent::changed, this, &MapChrome::updateCredits);
    connect(&canvas.content(), &MapContent::overlaysChanged, this, &MapChrome::updateCredits);
    update();
}

void MapChrome::setMapTilerKeySet(bool set)
{
    m_keySet = set;
    m_controls->setMapTilerKeySet(set);
}

// The area to be kept free around the place pin, in the coordinates of the canvas's parent. Empty
// without a pin or when the pin has no finite position in the view.
QList<QRect> MapChrome::marks() const
{
    if (!m_state || !m_canvas || !m_state->placePin())
        return {};
    const PlacePin &pin = *m_state->placePin();
    const QPointF point = m_canvas->viewPointForCoordinate({pin.latitude, pin.longitude});
    // Has to come before toPoint(), because turning an infinite or undefined number into an
    // integer has no defined result.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return {};
    // The pin stands on its point: room for its head above it and its label below.
    const QPoint at = m_canvas->mapTo(m_canvas->parentWidget(), point.toPoint());
    // For a pin at (200, 300) this is a box from x 176 to 224 and from y 252 to 316: 24 to either
    // side, 48 above the point and 16 below it.
    return {QRect(at.x() - 24, at.y() - 48, 48, 64)};
}

// Runs on every change of the map's content, so it stops early when the credits are the same. New
// credits can change the row's size or hide it, which calls for a full update().
void MapChrome::updateCredits()
{
    if (!m_canvas)
        return;
    const QList<AttributionLink> links = m_canvas->content().attribution();
    if (links == m_attribution->links())
        return;
    m_attribution->setLinks(links);
    update();
}

// Brings every panel up to date and can be called as often as needed. The order counts: later
// steps read what earlier ones have set.
void MapChrome::update()
{
    if (!m_state)
        return;
    // Comes before the readout's margin, because an empty list hides the row and the margin looks
    // at that: 12 from the bottom without credits, 30 with them.
    if (m_canvas)
        m_attribution->setLinks(m_canvas->content().attribution());
    // The readout rises clear of the tile credits at the bottom left.
    m_layout->setMargins(MapOverlayLayout::cursorReadout, {12, 0, 0, m_attribution->isHidden() ? 12 : 30});
    m_emptyCard->setLibraryEmpty(m_state->libraryItems().isEmpty());
    // Being switched on is not enough: the overview map also needs a viewport, which the state may
    // not have yet.
    m_overview->setVisible(m_state->showOverviewMap() && m_state->viewport().has_value());
    m_locationCard->setVisible(MyLocationCard::isWanted(*m_state));
    m_fromMyLocation->setVisible(RouteFromMyLocationButton::isWanted(*m_state));
    // Reads the flag that setLibraryEmpty() has just set above. The slot around the card must let
    // clicks through as well as the card itself, or the map beneath would not get them.
    m_layout->setPassesClicks(MapOverlayLayout::emptyCard, !m_emptyCard->isLibraryEmpty());
    // Last, so that the layout works with the margins, sizes and visibility set above.
    m_layout->relayout();
}

} // namespace fq
