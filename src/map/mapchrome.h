#pragma once

// What the main window draws over its map: the controls column (zoom, style menu, north), the
// tile credits, the scale, the map's notice, the empty-map card, and the overlay slots the other
// panels of the map take their places in. Nothing here keeps state of its own: everything is
// recomputed from the window's AppState, the map's tiles and whether a MapTiler key is saved.

#include "state/mapstyleoption.h"
#include "map/mapoverlaylayout.h"
#include "map/scalebar.h"
#include "map/tilesource.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace fq {

class AppState;
class CursorReadout;
class GlassPanel;
class MapCanvas;
class MapCanvasView;
class MapControlBar;
class MeasurePanel;
class MyLocationCard;
class OverviewMap;
class RouteFromMyLocationButton;

// The style menu: one entry per style, in menu order; a style that needs the missing key is
// disabled with its help text. Choosing the current style stores nothing.
QMenu *buildMapStyleMenu(AppState &state, bool mapTilerKeySet, QWidget *parent);
void fillMapStyleMenu(QMenu *menu, AppState &state, bool mapTilerKeySet);
// The symbol that stands for a style ("map", "globe.americas.fill", "map.fill", "mountain.2").
QString mapStyleSymbol(MapStyleOption style);

// Zoom in, zoom out, the style menu and "Reset north", one above the other.
class MapControlsColumn : public QWidget
{
    Q_OBJECT
public:
    MapControlsColumn(AppState &state, QWidget *parent = nullptr);
    void setMapTilerKeySet(bool set);
    QToolButton *zoomInButton() const { return m_zoomIn; }
    QToolButton *zoomOutButton() const { return m_zoomOut; }
    QToolButton *styleButton() const { return m_style; }
    QToolButton *resetNorthButton() const { return m_north; }
    // The style menu as it would open now.
    QMenu *styleMenu();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateStyleButton();

    QPointer<AppState> m_state;
    bool m_keySet = false;
    QToolButton *m_zoomIn;
    QToolButton *m_zoomOut;
    QToolButton *m_style;
    QToolButton *m_north;
};

// The credits of the tiles on the map ("© MapTiler © OpenStreetMap contributors" for Topo), the
// links opening in the browser.
class MapAttributionRow : public QWidget
{
    Q_OBJECT
public:
    // Starts with MapTiler's credits.
    explicit MapAttributionRow(QWidget *parent = nullptr);
    void setLinks(const QList<AttributionLink> &links);
    const QList<AttributionLink> &links() const { return m_links; }
    // The credits as they read.
    QString text() const;
    static QUrl mapTilerURL();
    static QUrl openStreetMapURL();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<AttributionLink> m_links;
};

// The map's scale: the longest round distance that fits in a third of the map (at most 150
// points), in the user's measurement system.
class MapScaleView : public QWidget
{
    Q_OBJECT
public:
    explicit MapScaleView(MapCanvas &canvas, QWidget *parent = nullptr);
    // The bar as it is drawn now.
    ScaleBar bar() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<MapCanvas> m_canvas;
};

// The map's one notice of tiles that cannot load, with the reason in a sentence; hidden while
// the tiles load.
class MapTileNotice : public QWidget
{
    Q_OBJECT
public:
    explicit MapTileNotice(MapCanvas &canvas, QWidget *parent = nullptr);
    static QString textFor(const TileTrouble &trouble);
    // Why the tilted map shows no relief: its heights cannot load.
    // fromMapTiler: the heights come from MapTiler with the user's key.
    static QString reliefTextFor(const TileTrouble &trouble, bool fromMapTiler);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<MapCanvas> m_canvas;
    QLabel *m_symbol;
    QLabel *m_text;
};

// The card in the middle of a map with nothing on it: an invitation to import into an empty
// library, or a hint at the eye icons when everything is hidden (clicks then reach the map).
class EmptyMapCard : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyMapCard(QWidget *parent = nullptr);
    // libraryEmpty picks the form.
    void setLibraryEmpty(bool empty);
    bool isLibraryEmpty() const { return m_libraryEmpty; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *textLabel() const { return m_text; }
    QPushButton *importButton() const { return m_import; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_libraryEmpty = true;
    QLabel *m_image;
    QLabel *m_title;
    QLabel *m_text;
    QPushButton *m_import;
};

// The overlays of one window's map, laid out over its view. The map's own scale and credits
// give way to the chrome's, which take their places among the other panels.
class MapChrome : public QObject
{
    Q_OBJECT
public:
    MapChrome(AppState &state, MapCanvasView &view);

    MapOverlayLayout &overlays() { return *m_layout; }
    void setMapTilerKeySet(bool set);
    bool mapTilerKeySet() const { return m_keySet; }

    MapControlsColumn *controlsColumn() const { return m_controls; }
    MapAttributionRow *attributionRow() const { return m_attribution; }
    EmptyMapCard *emptyCard() const { return m_emptyCard; }
    MapControlBar *controlBar() const { return m_controlBar; }
    CursorReadout *cursorReadout() const { return m_readout; }
    OverviewMap *overviewMap() const { return m_overview; }
    MyLocationCard *myLocationCard() const { return m_locationCard; }
    RouteFromMyLocationButton *routeFromMyLocation() const { return m_fromMyLocation; }
    MeasurePanel *measurePanel() const { return m_measurePanel; }
    MapScaleView *scaleView() const { return m_scale; }
    MapTileNotice *tileNotice() const { return m_notice; }

    void update();

private:
    void updateCredits();
    // Where the place pin stands on the map, kept clear of the empty-map card.
    QList<QRect> marks() const;

    QPointer<AppState> m_state;
    QPointer<MapCanvas> m_canvas;
    MapOverlayLayout *m_layout;
    bool m_keySet = false;
    MapControlsColumn *m_controls;
    MapAttributionRow *m_attribution;
    EmptyMapCard *m_emptyCard;
    MapControlBar *m_controlBar;
    CursorReadout *m_readout;
    OverviewMap *m_overview;
    MyLocationCard *m_locationCard;
    RouteFromMyLocationButton *m_fromMyLocation;
    MeasurePanel *m_measurePanel = nullptr;
    MapScaleView *m_scale;
    MapTileNotice *m_notice;
};

} // namespace fq
