#include "app/routeactions.h"

#include "app/contentview.h"
#include "app/state/appstate.h"
#include "app/state/commandbus.h"
#include "diagnostics/ui/shortcutssheet.h"

#include <QApplication>

namespace fq {

RouteActions::RouteActions(ContentView &content)
    : QObject(&content), m_content(content), m_state(*content.appState())
{
    setObjectName(QStringLiteral("routeActions"));
    const auto observe = [this](const char *name, void (RouteActions::*handler)()) {
        CommandBus::shared().observe(QString::fromLatin1(name), this, [this, handler](const Command &) {
            if (answersForFrontWindow())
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

bool RouteActions::answersForFrontWindow() const
{
    // A command reaches every main window: the one in front answers, or the first shown one.
    if (!m_content.isVisible())
        return false;
    for (const QWidget *widget = QApplication::activeWindow(); widget; widget = widget->parentWidget()) {
        if (const auto *front = widget->window()->findChild<ContentView *>())
            return front == &m_content;
    }
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        const auto *content = top->findChild<ContentView *>();
        if (content && content->isVisible())
            return content == &m_content;
    }
    return false;
}

Route *RouteActions::selectedSingleRoute() const
{
    return nullptr; // filled in with the route actions
}

double RouteActions::routeSpeedKmh(const Route &) const
{
    return 0;
}

bool RouteActions::usesOpenRouteService() const
{
    return false;
}

void RouteActions::reverseRoute() {}
void RouteActions::showActivities() {}
void RouteActions::drawAvoidArea() {}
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
void RouteActions::showAvoidAreas() {}
void RouteActions::buildHints() {}
void RouteActions::updateHints() {}

} // namespace fq
