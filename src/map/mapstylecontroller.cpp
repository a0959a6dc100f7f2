/*
 * Chooses which tiles lie at the bottom of the map for a style, with or without labels, and puts
 * the result into the shared MapContent. applyMapStyle() turns a style into a configuration and
 * handles the topo overlay, while setConfiguration() turns a configuration into a base tile
 * source. Both depend on what was applied last, the configuration and the label setting, so that
 * choosing the same style again does no work. The label-free variant of the standard map comes
 * from noLabelsTemplate(), which labelsFixedReason() also consults to tell whether hiding labels
 * can have an effect.
 */
#include "map/mapstylecontroller.h"

#include "map/mapcontent.h"
#include "map/topotileoverlay.h"
#include "preferences/apikeyfile.h"

#include <QCoreApplication>
#include <QSettings>

namespace fq {

namespace {
constexpr char noLabelsTemplateKey[] = "mapTileURLTemplateNoLabels";

// Styles of OpenStreetMap-style tile servers that come in a version without labels, by the path
// segment that names them.
struct LabelFreeTwin
{
    // Compared with a whole path segment, so "voyager" does not match inside
    // "voyager_labels_under".
    const char *style;
    const char *withoutLabels;
};
constexpr LabelFreeTwin labelFreeTwins[] = {
    {"light_all", "light_nolabels"}, // CARTO Positron
    {"dark_all", "dark_nolabels"},   // CARTO Dark Matter
    {"voyager", "voyager_nolabels"}, // CARTO Voyager
    {"voyager_labels_under", "voyager_nolabels"},
    {"stamen_toner", "stamen_toner_background"}, // Stadia's Stamen Toner
    {"stamen_terrain", "stamen_terrain_background"},
};
} // namespace

QString MapStyleController::noLabelsTemplate(const QString &standardTemplate)
{
    const QString configured = QSettings().value(QLatin1String(noLabelsTemplateKey)).toString().trimmed();
    // A "label-free" template that is the standard one again would hide nothing.
    if (!configured.isEmpty())
        return configured == standardTemplate.trimmed() ? QString() : configured;
    // The path segments before the tile numbers; the host and the query stay as they are.
    const qsizetype query = standardTemplate.indexOf(QLatin1Char('?'));
    const QString path = standardTemplate.left(query < 0 ? standardTemplate.size() : query);
    const qsizetype scheme = path.indexOf(QLatin1String("://"));
    const qsizetype pathStart = scheme < 0 ? -1 : path.indexOf(QLatin1Char('/'), scheme + 3);
    if (pathStart < 0)
        return {};
    // The part split begins with a slash, so the first segment is empty and joining puts that
    // slash back.
    QStringList segments = path.mid(pathStart).split(QLatin1Char('/'));
    for (QString &segment : segments) {
        for (const LabelFreeTwin &twin : labelFreeTwins) {
            if (segment == QLatin1String(twin.style)) {
                segment = QLatin1String(twin.withoutLabels);
                return path.left(pathStart) + segments.join(QLatin1Char('/')) +
                       standardTemplate.mid(path.size());
            }
        }
    }
    return {};
}

// Why hiding labels can't change this style, as text for the user; nullopt means that it can. For
// the standard map the answer follows the current template and settings, so it may differ between
// calls.
std::optional<QString> MapStyleController::labelsFixedReason(MapStyleOption style)
{
    switch (style) {
    case MapStyleOption::standard:
        if (noLabelsTemplate(TileSources::standardTemplate()).isEmpty())
            return QCoreApplication::translate(
                "MapStyleController", "The Standard map's tile server has no version without labels.");
        return std::nullopt;
    case MapStyleOption::satellite:
        return QCoreApplication::translate("MapStyleController", "Satellite imagery has no labels to hide.");
    case MapStyleOption::hybrid:
        return std::nullopt;
    case MapStyleOption::topo:
        return QCoreApplication::translate("MapStyleController",
                                           "MapTiler's Topo map has no version without labels.");
    }
    return std::nullopt;
}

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

// Applies the configuration even if it equals the current one; the check for that is in
// applyMapStyle(). An empty label-free template falls back to the labelled map.
void MapStyleController::setConfiguration(MapConfiguration config)
{
    m_currentConfig = config;
    m_appliedHideLabels = m_hideLabels;
    switch (config.kind) {
    case MapConfigurationKind::standard: {
        const QString standard = TileSources::standardTemplate();
        const QString noLabels = m_hideLabels ? noLabelsTemplate(standard) : QString();
        if (noLabels.isEmpty()) {
            m_content.setBaseTileSource(TileSources::standard(standard));
        } else {
            TileSource source(QStringLiteral("standard-nolabels"), noLabels);
            // Worked out from the label-free template, since a configured one may point to another
            // server than the standard map's.
            source.attribution = TileSources::standardAttribution(noLabels);
            m_content.setBaseTileSource(source);
        }
        break;
    }
    case MapConfigurationKind::imagery:
    case MapConfigurationKind::hybrid: {
        // Imagery comes from MapTiler; without a key the map shows its background and everything
        // drawn on it, and the style menu offers these styles disabled.
        const QString k = key();
        // Hybrid with its labels hidden uses the same source as plain imagery.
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
        // Without a key the map stays wholly as it was, including any overlay.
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
    // Must come before the comparison below: topo also runs on the imagery configuration, so a
    // change to satellite can return early there and would leave the topo tiles on top.
    if (m_topoOverlay) {
        m_content.removeOverlay(m_topoOverlay.get());
        m_topoOverlay.reset();
    }
    MapConfigurationKind wanted = MapConfigurationKind::standard;
    if (style == MapStyleOption::satellite)
        wanted = MapConfigurationKind::imagery;
    else if (style == MapStyleOption::hybrid)
        wanted = MapConfigurationKind::hybrid;
    // The label setting counts too, so the same style is applied again after it changes. Before
    // the first configuration nothing is skipped.
    if (m_currentConfig && m_currentConfig->kind == wanted && m_appliedHideLabels == m_hideLabels)
        return;
    setConfiguration({wanted, MapElevationStyle::realistic});
}

} // namespace fq
