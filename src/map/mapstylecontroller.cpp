#include "map/mapstylecontroller.h"

#include "map/mapcontent.h"
#include "map/topotileoverlay.h"
#include "preferences/apikeyfile.h"

#include <QSettings>

namespace fq {

namespace {
constexpr char noLabelsTemplateKey[] = "mapTileURLTemplateNoLabels";
} // namespace

MapStyleController::MapStyleController(MapContent &content, KeyProvider keyProvider)
    : m_content(content), m_keyProvider(std::move(keyProvider))
{
    if (!m_keyProvider)
        m_keyProvider = [] { return APIKeyFile::shared().key(APIKeyKind::mapTiler); };
}

MapStyleController::~MapStyleController() = default;

QString MapStyleController::key() const
{
    return m_keyProvider ? m_keyProvider() : QString();
}

void MapStyleController::applyInitialConfiguration()
{
    setConfiguration({MapConfigurationKind::standard, MapElevationStyle::realistic});
}

void MapStyleController::setConfiguration(MapConfiguration config)
{
    m_currentConfig = config;
    m_appliedHideLabels = m_hideLabels;
    switch (config.kind) {
    case MapConfigurationKind::standard: {
        const QString noLabels = m_hideLabels ? QSettings().value(QLatin1String(noLabelsTemplateKey)).toString().trimmed()
                                              : QString();
        m_content.setBaseTileSource(noLabels.isEmpty()
                                        ? TileSources::standard()
                                        : TileSource(QStringLiteral("standard-nolabels"), noLabels));
        break;
    }
    case MapConfigurationKind::imagery:
    case MapConfigurationKind::hybrid: {
        // Imagery comes from MapTiler; without a key the map shows its background and everything
        // drawn on it, and the style menu offers these styles disabled.
        const QString k = key();
        if (k.isEmpty())
            m_content.setBaseTileSource(std::nullopt);
        else if (config.kind == MapConfigurationKind::imagery || m_hideLabels)
            m_content.setBaseTileSource(TileSources::mapTilerSatellite(k));
        else
            m_content.setBaseTileSource(TileSources::mapTilerHybrid(k));
        break;
    }
    }
}

void MapStyleController::applyMapStyle(MapStyleOption style)
{
    if (style == MapStyleOption::topo) {
        const QString k = key();
        if (k.isEmpty())
            return;
        if (m_currentConfig && m_currentConfig->kind == MapConfigurationKind::imagery && m_topoOverlay)
            return;
        setConfiguration({MapConfigurationKind::imagery, MapElevationStyle::flat});
        if (!m_topoOverlay) {
            m_topoOverlay = std::make_shared<TopoTileOverlay>(k);
            // Beneath every line the map draws.
            m_content.insertOverlay(m_topoOverlay, 0, OverlayLevel::aboveRoads);
        }
        return;
    }
    if (m_topoOverlay) {
        m_content.removeOverlay(m_topoOverlay.get());
        m_topoOverlay.reset();
    }
    MapConfigurationKind wanted = MapConfigurationKind::standard;
    if (style == MapStyleOption::satellite)
        wanted = MapConfigurationKind::imagery;
    else if (style == MapStyleOption::hybrid)
        wanted = MapConfigurationKind::hybrid;
    if (m_currentConfig && m_currentConfig->kind == wanted && m_appliedHideLabels == m_hideLabels)
        return;
    setConfiguration({wanted, MapElevationStyle::realistic});
}

} // namespace fq
