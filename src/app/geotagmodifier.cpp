/*
 * Opens the geotagging sheet when the bus command arrives and its window answers as the front one,
 * with hooks that write find results and a zoom target to the AppState. The m_show flag keeps a
 * repeated command from opening a second sheet.
 */
#include "app/geotagmodifier.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "app/contentview.h"
#include "geotag/ui/geotagsheet.h"

#include <QApplication>

namespace fq {

GeotagModifier::GeotagModifier(ContentView &content) : QObject(&content), m_content(content)
{
    setObjectName(QStringLiteral("geotagModifier"));
    CommandBus::shared().observe(QStringLiteral("FernquarryGeotagPhotos"), this, [this](const Command &) {
        if (m_content.answersForFrontWindow())
            setShow(true);
    });
}

GeotagSheet *GeotagModifier::sheet() const
{
    return m_sheet;
}

void GeotagModifier::setShow(bool show)
{
    if (show == m_show)
        return;
    m_show = show;
    if (!show) {
        if (m_sheet)
            m_sheet->close();
        return;
    }
    AppState *state = m_content.appState();
    GeotagSheet::Hooks hooks;
    hooks.setFindResults = [state](const QList<FindResult> &results) { state->setFindResults(results); };
    hooks.zoomTo = [state](double latitude, double longitude, double span) {
        state->setZoomToPlace(AppState::PlaceCoordinate{latitude, longitude, span});
    };
    m_sheet = new GeotagSheet(m_content.modelContext(), std::move(hooks), m_content.window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Covers a sheet the user closes: were the flag left true, the next command would stop at the
    // first check and open nothing.
    connect(m_sheet, &QDialog::finished, this, [this] { m_show = false; });
    m_sheet->open();
}

} // namespace fq
