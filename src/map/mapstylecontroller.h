#pragma once

// Brings a map's tiles in line with the chosen style on every update of the map, changing
// nothing when they already match, so that unrelated updates never reload tiles.
//
// The standard style draws the standard tile template; satellite and hybrid draw MapTiler imagery
// with the user's key; topo lays MapTiler's outdoor map over flat imagery. A configuration is
// replaced only when its kind differs: leaving topo for satellite keeps topo's flat imagery and
// drops the outdoor layer. Topo without a key leaves the map exactly as it was.

#include "state/mapstyleoption.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace fq {

class MapContent;
class TopoTileOverlay;

enum class MapConfigurationKind { standard, imagery, hybrid };
enum class MapElevationStyle { realistic, flat };

struct MapConfiguration
{
    MapConfigurationKind kind = MapConfigurationKind::standard;
    MapElevationStyle elevation = MapElevationStyle::realistic;
    friend bool operator==(const MapConfiguration &, const MapConfiguration &) = default;
};

class MapStyleController
{
public:
    // The text stored under "maptiler_api_key" in the service key file, read anew at each use;
    // empty when there is no file, no entry or no text. Without one, the process's key file.
    using KeyProvider = std::function<QString()>;

    explicit MapStyleController(MapContent &content, KeyProvider keyProvider = {});
    ~MapStyleController();

    void setKeyProvider(KeyProvider provider) { m_keyProvider = std::move(provider); }

    // What the map is set up with when it is made: the standard configuration.
    void applyInitialConfiguration();
    void applyMapStyle(MapStyleOption style);
    // Labels off: hybrid draws as satellite, and the standard map draws its label-free twin
    // (noLabelsTemplate) when it has one; the other styles have no label-free tiles and stay as
    // they are. Takes effect at the next applyMapStyle.
    void setHideLabels(bool hide) { m_hideLabels = hide; }
    bool hidesLabels() const { return m_hideLabels; }

    // The standard map's tiles without labels: the template stored under
    // "mapTileURLTemplateNoLabels", else the label-free twin that the standard template's own
    // server publishes of the same style (CARTO's basemaps and Stadia's Stamen maps have one,
    // OpenStreetMap's own tiles do not); empty when there is none.
    static QString noLabelsTemplate(const QString &standardTemplate);
    // Why a style cannot be shown without its labels; none when it can.
    static std::optional<QString> labelsFixedReason(MapStyleOption style);

    const std::optional<MapConfiguration> &currentConfig() const { return m_currentConfig; }
    const std::shared_ptr<TopoTileOverlay> &currentTopoOverlay() const { return m_topoOverlay; }

private:
    void setConfiguration(MapConfiguration config);
    QString key() const;

    MapContent &m_content;
    KeyProvider m_keyProvider;
    std::optional<MapConfiguration> m_currentConfig;
    std::shared_ptr<TopoTileOverlay> m_topoOverlay;
    bool m_hideLabels = false;
    bool m_appliedHideLabels = false;
};

} // namespace fq
