/*
 * Turns the pointer position and the viewport held in AppState into two small map panels. A
 * pointer move passes a cell check and a delay before a height is looked up; the height is written
 * back to AppState, and the labels are filled from there rather than from the lookup itself. The
 * overview follows the viewport instead, moving its own map and replacing the outline drawn on it.
 * Both reach the state through a QPointer and test it before use, as it may be destroyed before
 * them.
 */
#include "map/mapreadout.h"

#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"
#include "formats/coordinateformat.h"
#include "map/elevationlookup.h"
#include "map/mapcanvas.h"
#include "map/terraintilecache.h"
#include "map/tilesource.h"
#include "preferences/appsettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace fq {

// An empty provider is replaced by a default one here, so lookUp can call m_caches without testing
// it; calling an empty std::function would throw.
CursorReadout::CursorReadout(AppState &state, QWidget *parent, CacheProvider caches)
    : GlassPanel(10, parent), m_state(&state),
      m_caches(caches ? std::move(caches) : CacheProvider([] { return makeTerrainTileCache(); }))
{
    setObjectName(QStringLiteral("cursorReadout"));
    setFixedHeight(28);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(symbolPixmap(QStringLiteral("scope"), AppColors::lime(), 12, devicePixelRatioF()));
    QFont font = this->font();
    font.setPointSizeF(9);
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    m_hint = new QLabel(tr("Move the pointer over the map"), this);
    m_hint->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 128);"));
    m_coordinate = new QLabel(this);
    m_coordinate->setFont(font);
    m_coordinate->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 230);"));
    m_elevation = new QLabel(this);
    m_elevation->setFont(font);
    m_elevation->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 153);"));
    row->addWidget(symbol);
    row->addWidget(m_hint);
    row->addWidget(m_coordinate);
    row->addWidget(m_elevation);

    // Single shot, so a resting pointer triggers one lookup; lookUp starts the timer again itself
    // when it wants another.
    m_delay.setSingleShot(true);
    m_delay.setInterval(lookupDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &CursorReadout::lookUp);
    connect(&state, &AppState::cursorChanged, this, &CursorReadout::cursorMoved);
    connect(&state, &AppState::cursorElevationChanged, this, &CursorReadout::refresh);
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this, &CursorReadout::refresh);
    m_cell = cellFor(state.cursor());
    refresh();
}

std::optional<std::pair<qint64, qint64>> CursorReadout::cellFor(const std::optional<GeoCoordinate> &cursor)
{
    // Filtered before the conversion below, because turning a NaN or infinite double into an
    // integer is undefined.
    if (!cursor || !std::isfinite(cursor->latitude) || !std::isfinite(cursor->longitude))
        return std::nullopt;
    // Latitudes 47.1234 and 47.1236 give 94246.8 and 94247.2, both rounded to 94247, so moving
    // between them starts no new lookup.
    return std::pair{qint64(std::round(cursor->latitude * 2000)),
                     qint64(std::round(cursor->longitude * 2000))};
}

void CursorReadout::cursorMoved()
{
    if (!m_state)
        return;
    const auto cell = cellFor(m_state->cursor());
    // Two empty cells compare equal, so further signals without a pointer position change nothing
    // here.
    if (cell != m_cell) {
        // A new cell: its height is unknown until its own lookup answers.
        m_cell = cell;
        // Raised before the height is cleared, so an answer still under way for the old cell can
        // no longer match.
        ++m_generation;
        m_delay.stop();
        m_state->setCursorElevation(std::nullopt);
        m_groundAsks = 0;
        if (cell)
            m_delay.start();
    }
    // Needed within the same cell too, as the coordinate text can change while the cell does not.
    refresh();
}

// Asks the drawn ground first and falls back to the terrain cache only when that gives no height.
void CursorReadout::lookUp()
{
    if (!m_state || !m_state->cursor())
        return;
    if (m_ground) {
        if (const std::optional<double> height = m_ground(*m_state->cursor())) {
            m_state->setCursorElevation(height);
            // Finer heights may be on their way: ask again shortly, a few times.
            constexpr int asks = 4;
            // The first three answers in a cell restart the timer and the fourth does not;
            // cursorMoved sets the count back to zero for a new cell.
            if (++m_groundAsks < asks)
                m_delay.start();
            return;
        }
    }
    const std::shared_ptr<TerrainTileCache> cache = m_caches();
    if (!cache)
        return; // no key: the height stays "—"
    // Counts only lookups that get as far as the terrain cache, not heights answered by m_ground.
    ++m_lookups;
    // Copied into the callback for comparison when the answer arrives. Moves within the cell leave
    // it unchanged, so the height of a nearby point in that cell is accepted.
    const quint64 generation = m_generation;
    ElevationLookup lookup(cache);
    deliverOn(this, lookup.elevations({*m_state->cursor()}),
              [this, generation](const ElevationLookup::Heights &heights) {
                  // An answer for a cell the pointer has left must not overwrite the current one.
                  if (generation != m_generation || !m_state)
                      return;
                  const std::optional<double> height = heights.isEmpty() ? std::nullopt : heights.first();
                  // A non-finite height is stored as none, which elevationText shows as a dash.
                  m_state->setCursorElevation(height && std::isfinite(*height) ? height : std::nullopt);
              });
}

QString CursorReadout::coordinateText() const
{
    if (!m_state || !m_state->cursor())
        return {};
    return CoordinateFormat::current().format(m_state->cursor()->latitude, m_state->cursor()->longitude);
}

QString CursorReadout::elevationText() const
{
    if (!m_state || !m_state->cursorElevation())
        return QStringLiteral("\u2014");
    const auto [number, unit] =
        formatElevation(AppSettings::shared().measurementSystem(), *m_state->cursorElevation());
    return number + QLatin1Char(' ') + unit;
}

void CursorReadout::refresh()
{
    const bool hasCursor = m_state && m_state->cursor();
    m_hint->setVisible(!hasCursor);
    m_coordinate->setVisible(hasCursor);
    m_elevation->setVisible(hasCursor);
    if (hasCursor) {
        m_coordinate->setText(coordinateText());
        m_elevation->setText(elevationText());
    }
    // Showing other labels or longer text changes the width the row needs; the height stays fixed.
    adjustSize();
}

OverviewMap::OverviewMap(AppState &state, QWidget *parent, TileStore *tiles)
    : GlassPanel(14, parent), m_state(&state)
{
    setObjectName(QStringLiteral("overviewMap"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    m_canvas = new MapCanvas(this, tiles);
    m_canvas->setFixedSize(200, 140);
    m_canvas->setShowsScale(false);
    m_canvas->setShowsAttribution(false); // the main map credits the tiles
    m_canvas->setScrollEnabled(false);
    m_canvas->setZoomEnabled(false);
    m_canvas->setRotateEnabled(false);
    m_canvas->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_canvas->content().setBaseTileSource(TileSources::standard());
    box->addWidget(m_canvas);
    // The whole panel lets clicks through to the map beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&state, &AppState::viewportChanged, this, &OverviewMap::follow);
    // Called once directly, since a viewport set before the connection sends no signal for it.
    follow();
}

CoordinateRegion OverviewMap::regionFor(const AppState::Viewport &viewport)
{
    // Spans of 10° by 50° become 80° by 360°, the second capped from 400°.
    return {{viewport.centerLatitude, viewport.centerLongitude},
            {std::min(viewport.latitudeDelta * 8, 170.0), std::min(viewport.longitudeDelta * 8, 360.0)}};
}

void OverviewMap::follow()
{
    if (!m_state || !m_state->viewport())
        return;
    const AppState::Viewport &v = *m_state->viewport();
    m_canvas->setRegion(regionFor(v), false);
    const double north = v.centerLatitude + v.latitudeDelta / 2,
                 south = v.centerLatitude - v.latitudeDelta / 2;
    const double west = v.centerLongitude - v.longitudeDelta / 2,
                 east = v.centerLongitude + v.longitudeDelta / 2;
    std::vector<MapPoint> corners;
    // Listed in order around the rectangle, so that the outline does not cross itself.
    for (const GeoCoordinate &c : {GeoCoordinate{north, west}, GeoCoordinate{north, east},
                                   GeoCoordinate{south, east}, GeoCoordinate{south, west}})
        corners.push_back(geo::mapPointForCoordinate(c));
    // The old outline must go before m_area is replaced: its pointer is what removes it, and
    // without this each viewport change would leave another polygon on the map.
    if (m_area)
        m_canvas->content().removeOverlay(m_area.get());
    m_area = std::make_shared<MapPolygon>(std::move(corners));
    ShapeStyle style;
    style.strokeColor = AppColors::lime();
    style.fillColor = AppColors::withOpacity(AppColors::lime(), 0.18);
    style.lineWidth = 1.5;
    m_area->setStyle(style);
    m_canvas->content().addOverlay(m_area);
}

} // namespace fq
