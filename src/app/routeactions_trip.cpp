// The route actions that make new things from a route: the split into days and the trip sheet.

#include "app/routeactions.h"

#include "app/contentview.h"
#include "state/appstate.h"
#include "state/libraryitem.h"
#include "state/tourcontroller.h"
#include "widgets/openpanelpicker.h"
#include "import/exportname.h"
#include "import/librarytogpx.h"
#include "inspector/splitdayssheet.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "places/placereversegeocoder.h"
#include "routing/routetransforms.h"
#include "preferences/appsettings.h"
#include "trips/tripsheet.h"
#include "trips/tripsheetmap.h"
#include "trips/tripsheetstops.h"
#include "trips/tripsheetview.h"

#include <QDesktopServices>
#include <QPainter>
#include <QSaveFile>
#include <QUrl>

#include <qcoro/qcorotask.h>

namespace fq {

// With no single route selected, a split sheet still open from before is closed, so it cannot go
// on offering to split a route that is no longer the selection.
void RouteActions::openSplitSheet()
{
    Route *route = selectedSingleRoute();
    if (!route) {
        if (m_splitSheet)
            m_splitSheet->reject();
        return;
    }
    openSplitSheet(*route);
}

void RouteActions::openSplitSheet(Route &route)
{
    // The member tracks one sheet only. Without this, an earlier sheet would stay open with its
    // own route while the pointer moved on to the new one.
    if (m_splitSheet)
        m_splitSheet->reject();
    // The route is found again by its identity when the split is chosen: it may be gone by then.
    const ObjectId id = route.objectId();
    QPointer<RouteActions> self(this);
    auto *sheet = new SplitDaysSheet(route.name(), pathLength(route), routeSpeedKmh(route),
                                     [self, id](const RouteTransforms::DayTarget &target) {
                                         // The sheet belongs to the window, not to these actions,
                                         // so its callback checks that they still exist before
                                         // touching them.
                                         if (!self)
                                             return;
                                         Route *chosen = self->m_content.modelContext().model<Route>(id);
                                         if (chosen && !chosen->isDeleted())
                                             self->splitRoute(*chosen, target);
                                     },
                                     m_content.window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_splitSheet = sheet;
    sheet->open();
    TourController::shared().report(TourEvent::splitDialogOpened);
}

// Puts the new day routes into the window's state. When the split yields no days, the list, the
// visible set and the selection stay as they were and no event is reported.
void RouteActions::splitRoute(Route &route, const RouteTransforms::DayTarget &target)
{
    const QList<Route *> days = RouteTransforms::splitIntoDays(route, target, m_content.modelContext());
    if (days.isEmpty())
        return;
    for (Route *day : days) {
        // The state hands out whole collections, so each day is added to a copy that is then set
        // back. The days must be in the list before the selection below, because
        // selectedSingleRoute() looks the selected id up there.
        QList<LibraryItem> items = m_state.libraryItems();
        items.append(LibraryItem(day));
        m_state.setLibraryItems(items);
        QSet<ObjectId> visible = m_state.visibleItems();
        visible.insert(day->objectId());
        m_state.setVisibleItems(visible);
    }
    m_state.setSelectedItems({days.first()->objectId()});
    TourController::shared().report(TourEvent::routeSplit);
}

namespace {

// Names the stops, draws the map and renders the page; hands over the PDF (empty when none could
// be made) unless the actions went away meanwhile.
QCoro::Task<void> renderTripSheet(QPointer<RouteActions> actions, TripSheet sheet, MeasurementSystem system,
                                  std::function<void(QByteArray pdf, QString title)> done)
{
    // The window can close during either wait, so the actions are checked after each one. The
    // parameters are taken by value because the caller has returned by the time the coroutine
    // resumes.
    sheet = co_await nameGenericStops(std::move(sheet), reverseGeocodePlacemark);
    if (!actions)
        co_return;
    const std::optional<QImage> map = co_await mapImage(sheet.coords, QSize(1046, 600));
    if (!actions)
        co_return;
    const TripSheetView view(sheet, map, system);
    QByteArray pdf;
    renderPDFPage([&view](QPainter &painter) { view.paint(painter); }, pdf, TripSheetView::pageWidth,
                  TripSheetView::pageHeight);
    // Nothing is awaited between the last check and this call, which is why the callback may use
    // the actions without checking them again.
    done(pdf, sheet.title);
}

} // namespace

void RouteActions::printTripSheet()
{
    if (Route *route = selectedSingleRoute())
        printTripSheet(*route);
}

// Fixes the page's content, renders it in the background, then asks where to save it. While the
// actions live, a cancelled, failed or saved sheet ends in one tripSheetFinished().
void RouteActions::printTripSheet(Route &route)
{
    TourController::shared().report(TourEvent::tripSheetStarted);
    // What goes on the page is fixed now: later edits of the route or the units change nothing.
    TripSheet sheet = TripSheet::init(route, routeSpeedKmh(route));
    const MeasurementSystem system = AppSettings::shared().measurementSystem();

    QPointer<RouteActions> self(this);
    // Emits tripSheetFinished() itself, so callers return straight after it; emitting again would
    // announce the same task twice.
    const auto fail = [self](const QString &reason) {
        self->m_state.setImportError(QStringLiteral("Could not save the trip sheet: ") + reason);
        self->m_state.setShowImportError(true);
        Q_EMIT self->tripSheetFinished();
    };
    // The returned task is not kept: a QCoro coroutine starts at once and runs on without its
    // handle.
    renderTripSheet(self, std::move(sheet), system, [self, fail](QByteArray pdf, QString title) {
        if (pdf.isEmpty()) {
            // Nothing to save: say so rather than offer an empty file.
            fail(QStringLiteral("The PDF could not be made."));
            return;
        }
        OpenPanelPicker::Options options;
        options.title = QStringLiteral("Save Trip Sheet");
        options.extensions = {QStringLiteral("pdf")};
        options.filterName = QStringLiteral("PDF");
        options.save = true;
        options.directory = documentsDirectoryURL();
        options.suggestedName = safeFileName(title) + QStringLiteral(" trip sheet.pdf");
        // Each trip sheet has its own panel, so two of them under way never share one.
        auto *panel = new OpenPanelPicker(self->m_content.window(), options, self);
        // With the actions as the connection's context, Qt drops it when they are destroyed, so
        // the handler can use them unchecked. The panel is still emitting here, hence
        // deleteLater().
        connect(panel, &OpenPanelPicker::cancelled, self, [self, panel] {
            panel->deleteLater();
            Q_EMIT self->tripSheetFinished();
        });
        connect(panel, &OpenPanelPicker::picked, self, [self, panel, pdf, fail](const QStringList &paths) {
            panel->deleteLater();
            // An empty choice counts as a cancel: no file is written and no alert is shown.
            if (paths.isEmpty() || paths.first().isEmpty()) {
                Q_EMIT self->tripSheetFinished();
                return;
            }
            const QString path = paths.first();
            QSaveFile file(path);
            // QSaveFile writes to a temporary file and replaces the target only on commit(), so a
            // failed or short write leaves an existing PDF untouched.
            if (!(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && file.commit())) {
                const QString reason = file.errorString();
                fail(reason.isEmpty() ? QStringLiteral("Unknown error.") : reason);
                return;
            }
            TourController::shared().report(TourEvent::tripSheetSaved);
            if (self->m_openFile)
                self->m_openFile(path);
            else
                QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            Q_EMIT self->tripSheetFinished();
        });
        // Shown only once both handlers are connected, so no answer from the panel can be missed.
        panel->setPresented(true);
    });
}

} // namespace fq
