#pragma once

// Things shown at one point of the map. An annotation is the data (where, what it is called); its
// view is how it looks and behaves on screen: size, anchor offset, opacity, whether it is hidden,
// enabled (can be selected), selected, draggable, the cursor over it, and its own painting.

#include "platform/geo.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

namespace fq {

class MapAnnotationView;
class MapContent;

enum class AnnotationDragState { none, starting, dragging, canceling, ending };

class MapAnnotation
{
public:
    explicit MapAnnotation(GeoCoordinate coordinate = {}, QString title = {}, QString subtitle = {});
    virtual ~MapAnnotation();
    MapAnnotation(const MapAnnotation &) = delete;
    MapAnnotation &operator=(const MapAnnotation &) = delete;

    quint64 id() const { return m_id; }

    GeoCoordinate coordinate() const { return m_coordinate; }
    // Moving an annotation that is on a map moves its view at once.
    void setCoordinate(GeoCoordinate coordinate);
    MapPoint mapPoint() const { return m_mapPoint; }

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString subtitle() const { return m_subtitle; }
    void setSubtitle(const QString &subtitle);

    // An annotation that always looks the same, whoever shows it, makes its own view; the
    // map's view factory is asked only when this gives none.
    virtual std::unique_ptr<MapAnnotationView> makeOwnView() { return nullptr; }

private:
    friend class MapContent;
    MapContent *m_owner = nullptr;
    quint64 m_id;
    GeoCoordinate m_coordinate;
    MapPoint m_mapPoint;
    QString m_title;
    QString m_subtitle;
};

// The user's own position; the map holds one and shows it while it shows the user's location.
class UserLocationAnnotation : public MapAnnotation
{
public:
    UserLocationAnnotation() = default;
    // Horizontal accuracy in metres; none when the position source gave none.
    std::optional<double> accuracy() const { return m_accuracy; }
    void setAccuracy(std::optional<double> metres);

private:
    std::optional<double> m_accuracy;
};

class MapAnnotationView
{
public:
    explicit MapAnnotationView(MapAnnotation *annotation);
    virtual ~MapAnnotationView();
    MapAnnotationView(const MapAnnotationView &) = delete;
    MapAnnotationView &operator=(const MapAnnotationView &) = delete;

    MapAnnotation *annotation() const { return m_annotation; }
    // Unique in the process and never given again: what is kept for a view under its id is never
    // taken for a later view, even one made where a removed view lived.
    quint64 id() const { return m_id; }

    QSizeF size() const { return m_size; }
    void setSize(QSizeF size);
    // The view's centre sits on the annotation's point moved by this offset.
    QPointF centerOffset() const { return m_centerOffset; }
    void setCenterOffset(QPointF offset);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    bool isDraggable() const { return m_draggable; }
    void setDraggable(bool draggable) { m_draggable = draggable; }
    bool canShowCallout() const { return m_canShowCallout; }
    void setCanShowCallout(bool show);
    std::optional<Qt::CursorShape> cursor() const { return m_cursor; }
    void setCursor(std::optional<Qt::CursorShape> cursor) { m_cursor = cursor; }
    // Views with a higher priority are drawn above and hit first.
    double zPriority() const { return m_zPriority; }
    void setZPriority(double priority);
    bool isHovered() const { return m_hovered; }
    AnnotationDragState dragState() const { return m_dragState; }

    // The view's rectangle in the map view's points, for a view whose annotation is drawn at
    // `anchor`.
    QRectF frameAt(QPointF anchor) const;

    // Painting: the painter's origin is the view's top-left corner; paint within paintBounds.
    virtual void paint(QPainter &painter) const;
    // Where paint draws, relative to the top-left corner; larger than the size for a view that
    // paints a label or a halo beside itself.
    virtual QRectF paintBounds() const { return QRectF(QPointF(0, 0), m_size); }
    // Whether a point (relative to the top-left corner) hits the view.
    virtual bool hitTest(QPointF local) const;
    // Views whose looks depend only on this key (not zero) share one painted image, which keeps
    // ten thousand alike markers cheap. Zero: the view's image is its own.
    virtual quint64 appearanceKey() const { return 0; }

    // Hooks for subclasses.
    virtual void setSelected(bool selected);
    virtual void hoverChanged(bool hovered);
    virtual void dragStateChanged(AnnotationDragState state);

    // Repaint after a change of what paint draws.
    void update();
    quint64 revision() const { return m_revision; }

private:
    friend class MapContent;
    friend class MapCanvas;
    void setHovered(bool hovered);
    void setDragState(AnnotationDragState state);

    MapContent *m_owner = nullptr;
    MapAnnotation *m_annotation;
    quint64 m_id;
    QSizeF m_size{16, 16};
    QPointF m_centerOffset;
    double m_alpha = 1.0;
    double m_zPriority = 0;
    bool m_hidden = false;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_draggable = false;
    bool m_canShowCallout = false;
    bool m_hovered = false;
    AnnotationDragState m_dragState = AnnotationDragState::none;
    std::optional<Qt::CursorShape> m_cursor;
    quint64 m_revision = 1;
};

// A balloon marker with a tint, an optional glyph text and the title beneath it.
class MarkerAnnotationView : public MapAnnotationView
{
public:
    explicit MarkerAnnotationView(MapAnnotation *annotation);

    QColor markerTintColor() const { return m_tint; }
    void setMarkerTintColor(const QColor &color);
    QString glyphText() const { return m_glyph; }
    void setGlyphText(const QString &glyph);
    bool showsTitle() const { return m_showsTitle; }
    void setShowsTitle(bool shows);

    void paint(QPainter &painter) const override;
    QRectF paintBounds() const override;

private:
    QColor m_tint = QColor(255, 59, 48);
    QString m_glyph;
    bool m_showsTitle = true;
};

// The blue dot of the user's position. Its accuracy circle is drawn under everything by the map.
class UserLocationView : public MapAnnotationView
{
public:
    explicit UserLocationView(MapAnnotation *annotation);
    void paint(QPainter &painter) const override;
    quint64 appearanceKey() const override { return 0x75736572; }
};

} // namespace fq
