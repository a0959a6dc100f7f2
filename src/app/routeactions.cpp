#include "app/routeactions.h"

#include "app/contentview.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/libraryitem.h"
#include "widgets/appcolors.h"
#include "widgets/glasspanel.h"
#include "widgets/pillbutton.h"
#include "widgets/symbolicon.h"
#include "diagnostics/ui/shortcutssheet.h"
#include "inspector/avoidareassheet.h"
#include "inspector/manageactivitiessheet.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "map/mapcanvas.h"
#include "map/mapchrome.h"
#include "map/mapoverlaylayout.h"
#include "map/overlayrenderer.h"
#include "routing/activitysettings.h"
#include "routing/avoidareas.h"
#include "routing/routetransforms.h"
#include "preferences/apikeyfile.h"
#include "preferences/appsettings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include <optional>

namespace fq {

RouteActions::RouteActions(ContentView &content)
    : QObject(&content), m_content(content), m_state(*content.appState())
{
    setObjectName(QStringLiteral("routeActions"));
    const auto observe = [this](const char *name, void (RouteActions::*handler)()) {
        CommandBus::shared().observe(QString::fromLatin1(name), this, [this, handler](const Command &) {
            if (m_content.answersForFrontWindow())
                (this->*handler)();
        });
    };
    observe("FernquarryReverseRoute", &RouteActions::reverseRoute);
    observe("FernquarrySplitRouteIntoDays", &RouteActions::openSplitSheet);
    observe("FernquarryPrintTripSheet", &RouteActions::printTripSheet);
    observe("FernquarryManageActivities", &RouteActions::showActivities);
    observe("FernquarryDrawAvoidArea", &RouteActions::drawAvoidArea);
    observe("FernquarryShowShortcuts", &RouteActions::showShortcuts);
    observe("FernquarryManageAvoidAreas", &RouteActions::showAvoidAreas);
    buildHints();
}

RouteActions::~RouteActions() = default;

Route *RouteActions::selectedSingleRoute() const
{
    const QSet<ObjectId> &selected = m_state.selectedItems();
    if (selected.size() != 1)
        return nullptr;
    return findRouteItem(*selected.cbegin(), m_state.libraryItems());
}

double RouteActions::routeSpeedKmh(const Route &route) const
{
    // The route's own activity when it names one; otherwise the one the window plans with.
    std::optional<RouteProfile> profile;
    if (route.routingProfile())
        profile = routeProfileFromRawValue(*route.routingProfile());
    return ActivitySettings::shared().defaults(profile.value_or(m_state.routeProfile())).speedKmh;
}

bool RouteActions::usesOpenRouteService() const
{
    switch (m_state.routeProfile()) {
    case RouteProfile::atv:
    case RouteProfile::dirtBiking:
    case RouteProfile::offRoading:
    case RouteProfile::direct:
        return false;
    default:
        break;
    }
    // The key file's reading trims white space and line breaks; a missing or unreadable file
    // reads as no key.
    return APIKeyFile::shared().hasKey(APIKeyKind::openRouteService);
}

void RouteActions::reverseRoute()
{
    Route *route = selectedSingleRoute();
    if (!route)
        return;
    RouteTransforms::reverse(*route);
    // A failed save leaves the change in the context, where the next save picks it up.
    m_content.modelContext().save();
    // The map, the sidebar and the inspector draw the route again, and a hidden route shows.
    m_content.refreshRouteOnMap(*route);
}

void RouteActions::showActivities()
{
    if (m_activitiesSheet) {
        m_activitiesSheet->raise();
        return;
    }
    auto *sheet = new ManageActivitiesSheet(ActivitySettings::shared(), AppSettings::shared(), m_content.window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_activitiesSheet = sheet;
    sheet->open();
}

void RouteActions::drawAvoidArea()
{
    m_state.setIsDrawingAvoidArea(true);
}

void RouteActions::showShortcuts()
{
    if (m_shortcutsSheet) {
        m_shortcutsSheet->raise();
        return;
    }
    auto *sheet = new ShortcutsSheet(ShortcutCatalog::shared(), m_content.window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_shortcutsSheet = sheet;
    sheet->open();
}
void RouteActions::showAvoidAreas()
{
    if (m_avoidAreasSheet) {
        m_avoidAreasSheet->raise();
        return;
    }
    QPointer<AppState> state(&m_state);
    const auto onDraw = [state] {
        if (state)
            state->setIsDrawingAvoidArea(true);
    };
    auto *sheet = new AvoidAreasSheet(AvoidAreas::shared(), usesOpenRouteService(), onDraw, m_content.window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_avoidAreasSheet = sheet;
    sheet->open();
}

// ---- The hints over the map ----

namespace {

// The overlay slots of the two hints, above the map's own ones.
constexpr int toolHintSlot = 20;
constexpr int avoidHintSlot = 21;
// Room kept free beside a wrapped tool hint, so it never covers the map's controls column.
constexpr int sideClearance = 64;

QLabel *hintLabel(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(AppFonts::callout());
    label->setTextFormat(Qt::PlainText); // shown verbatim
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

GlassPanel *hintPanel(QWidget *parent, int spacing, QHBoxLayout *&row)
{
    auto *panel = new GlassPanel(10, parent);
    panel->setFocused(false);
    row = new QHBoxLayout(panel);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(spacing);
    return panel;
}

} // namespace

QString RouteActions::shortcutsHintText()
{
    // The shortcut of Help > Keyboard Shortcuts and Tips, as the menu writes it.
    return tr("%1 all shortcuts").arg(QKeySequence(QStringLiteral("Ctrl+/")).toString(QKeySequence::NativeText));
}

QString RouteActions::avoidHintMessage()
{
    return tr("Drag a rectangle around the area routes should avoid (up to about 14 by 14 km).");
}

void RouteActions::buildHints()
{
    // The hints lie over the map with its other panels; a window whose map column holds another
    // widget gets a layout of their own over the column.
    MapOverlayLayout *overlays = nullptr;
    if (MapChrome *chrome = m_content.mapChrome())
        overlays = &chrome->overlays();
    else if (QWidget *column = m_content.mapColumn())
        overlays = new MapOverlayLayout(column);
    if (!overlays)
        return;
    overlays->setPlacement(toolHintSlot, Qt::AlignBottom | Qt::AlignHCenter, {0, 0, 0, 64});
    overlays->setPlacement(avoidHintSlot, Qt::AlignTop | Qt::AlignHCenter, {0, 60, 0, 0});

    const QColor white(Qt::white);
    QHBoxLayout *row = nullptr;
    auto *toolHint = hintPanel(overlays->container(toolHintSlot), 8, row);
    toolHint->setObjectName(QStringLiteral("toolHint"));
    m_toolHintSymbol = new QLabel(toolHint);
    m_toolHintText = hintLabel(QString(), white, toolHint);
    m_toolHintText->setObjectName(QStringLiteral("toolHintText"));
    row->addWidget(m_toolHintSymbol, 0, Qt::AlignVCenter);
    row->addWidget(m_toolHintText, 0, Qt::AlignVCenter);
    m_shortcutsText = hintLabel(shortcutsHintText(), AppColors::withOpacity(white, 0.5), toolHint);
    row->addWidget(m_shortcutsText, 0, Qt::AlignVCenter);
    overlays->addWidget(toolHintSlot, toolHint);
    m_toolHint = toolHint;

    auto *avoidHint = hintPanel(overlays->container(avoidHintSlot), 10, row);
    avoidHint->setObjectName(QStringLiteral("avoidAreaHint"));
    auto *noSign = new QLabel(avoidHint);
    noSign->setPixmap(symbolPixmap(QStringLiteral("nosign"), systemcolor::red(), 16, avoidHint->devicePixelRatioF()));
    row->addWidget(noSign, 0, Qt::AlignVCenter);
    m_avoidHintText = hintLabel(avoidHintMessage(), white, avoidHint);
    row->addWidget(m_avoidHintText, 0, Qt::AlignVCenter);
    QPointer<AppState> state(&m_state);
    m_avoidCancel = new PillButton(
        tr("Cancel"), QString(), false,
        [state] {
            if (state)
                state->setIsDrawingAvoidArea(false);
        },
        avoidHint);
    m_avoidCancel->setObjectName(QStringLiteral("avoidAreaCancel"));
    row->addWidget(m_avoidCancel, 0, Qt::AlignVCenter);
    // Escape ends the drawing wherever the focus is in the window, for as long as the hint shows.
    // Halfway through a drag it first drops only that box, as the map does by itself, so the
    // user can try again without choosing the command anew.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), avoidHint);
    connect(escape, &QShortcut::activated, this, [this, escape] {
        if (MapCanvas *canvas = m_content.defaultMapCanvas(); canvas && canvas->toolBox()) {
            // Off while the key is handed on, or the key would come straight back here.
            escape->setEnabled(false);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(canvas, &press);
            escape->setEnabled(true);
            return;
        }
        m_avoidCancel->click();
    });
    overlays->addWidget(avoidHintSlot, avoidHint);
    m_avoidHint = avoidHint;

    m_hintHost = overlays->container(toolHintSlot)->parentWidget();
    if (m_hintHost)
        m_hintHost->installEventFilter(this);
    connect(&m_state, &AppState::toolChanged, this, &RouteActions::updateHints);
    connect(&m_state, &AppState::isDrawingAvoidAreaChanged, this, &RouteActions::updateHints);
    updateHints();
}

void RouteActions::updateHints()
{
    if (!m_toolHint || !m_avoidHint)
        return;
    const bool drawing = m_state.isDrawingAvoidArea();
    const std::optional<QString> hint = drawing ? std::nullopt : mapToolHint(m_state.tool());
    if (hint) {
        m_toolHintText->setText(*hint);
        m_toolHintSymbol->setPixmap(symbolPixmap(mapToolSymbol(m_state.tool()), AppColors::lime(), 16,
                                               m_toolHint->devicePixelRatioF()));
    }
    m_toolHint->setVisible(hint.has_value());
    m_avoidHint->setVisible(drawing);
    fitHints();
}

namespace {
// The room for `text` in a hint `width` wide: the width less the panel's margins and its other
// parts with the spaces between them; none without a row.
std::optional<int> hintTextRoom(QWidget *panel, QLabel *text, int width)
{
    const auto *row = qobject_cast<QHBoxLayout *>(panel->layout());
    if (!row)
        return std::nullopt;
    int others = 0;
    int parts = 0;
    for (int i = 0; i < row->count(); ++i) {
        QWidget *part = row->itemAt(i)->widget();
        if (part && part != text && !part->isHidden()) {
            others += part->sizeHint().width();
            ++parts;
        }
    }
    const QMargins margins = row->contentsMargins();
    return width - margins.left() - margins.right() - others - parts * row->spacing();
}

// Lets `text` wrap within `panel` when the panel would be wider than `width`.
void fitHintText(QWidget *panel, QLabel *text, int width)
{
    if (!panel || !text || panel->isHidden())
        return;
    const std::optional<int> space = hintTextRoom(panel, text, width);
    if (!space)
        return;
    const int room = *space;
    const int natural = text->fontMetrics().horizontalAdvance(text->text());
    const bool wraps = natural > room && room > 0;
    text->setWordWrap(wraps);
    if (wraps) {
        text->setFixedWidth(room);
        text->setFixedHeight(text->heightForWidth(room));
    } else {
        text->setMinimumSize(0, 0);
        text->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    panel->adjustSize();
}
} // namespace

void RouteActions::fitHints()
{
    if (!m_hintHost)
        return;
    const int width = m_hintHost->width() - 2 * sideClearance;
    // On a narrow map the note of the shortcuts gives way, rather than squeeze the tool's hint
    // into a column narrower than the note itself.
    if (m_toolHint && m_toolHintText && m_shortcutsText) {
        m_shortcutsText->setVisible(true);
        const std::optional<int> room = hintTextRoom(m_toolHint, m_toolHintText, width);
        const int natural = m_toolHintText->fontMetrics().horizontalAdvance(m_toolHintText->text());
        m_shortcutsText->setVisible(!room || natural <= *room || *room >= m_shortcutsText->sizeHint().width());
    }
    fitHintText(m_toolHint, m_toolHintText, width);
    fitHintText(m_avoidHint, m_avoidHintText, width);
}

bool RouteActions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_hintHost && event->type() == QEvent::Resize)
        fitHints();
    return QObject::eventFilter(watched, event);
}

} // namespace fq
