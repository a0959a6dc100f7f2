#pragma once

// The translucent dark panel behind map overlays, cards and the place search, and the drawing
// rules it follows.

#include "widgets/appcolors.h"

#include <QColor>
#include <QGraphicsEffect>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QPainterPath>
#include <QWidget>

namespace fq {

// A rounded rectangle whose radius is capped at half the shorter side (a capsule at most).
QPainterPath roundedShape(const QRectF &rect, qreal radius);

// The drawing rules of a glass panel, separate from painting so they can be checked as values.
struct GlassPanelLook
{
    QColor materialFill; // the frosted layer (a dark translucent stand-in for the system material)
    QColor dimFill;      // black at 0.35 over it
    QColor border;       // 1 pt inside the shape
    QColor glow;         // a halo of radius 12 around the shape (transparent when not focused)
    QColor shadow;       // black at 0.35, radius 24, 8 pt downwards
    double glowRadius = 12;
    double shadowRadius = 24;
    QPointF shadowOffset{0, 8};

    static GlassPanelLook forFocus(bool focused);
};

// Paints the drop shadow, and the glow when focused, of a glass panel's shape; keeps the blurred
// images it made.
class GlassShadowPainter
{
public:
    void paint(QPainter &painter, const QRectF &shape, qreal cornerRadius, bool focused);
    // How far the shadow and the glow reach around a shape.
    static QRectF boundsFor(const QRectF &shape, bool focused);

private:
    QImage blurredShape(QSize size, qreal cornerRadius, double radius, const QColor &colour);

    QHash<QString, QImage> m_cache;
};

// Paints the glow and the drop shadow of a glass panel outside its bounds (a widget cannot paint
// beyond itself), so the shadow changes neither the panel's layout nor where it takes clicks.
class GlassShadowEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit GlassShadowEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}
    void setShape(qreal cornerRadius, bool focused);
    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    qreal m_cornerRadius = 12;
    bool m_focused = false;
    GlassShadowPainter m_painter;
};

// A widget holding its own layout on a translucent rounded rectangle. Children are drawn in the
// dark scheme (light text) whatever the application's palette.
class GlassPanel : public QWidget
{
    Q_OBJECT
public:
    explicit GlassPanel(qreal cornerRadius = 12, QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    // Highlighted: a "Lime" border and glow. The owner decides when.
    bool isFocused() const { return m_focused; }
    void setFocused(bool focused);
    GlassPanelLook look() const { return GlassPanelLook::forFocus(m_focused); }
    // Whether the panel draws its own shadow (the default). A panel inside a parent its own size
    // can't: the parent clips the shadow to a rectangle, and a GlassShadowLayer draws it instead.
    bool castsShadow() const { return m_shadow != nullptr; }
    void setCastsShadow(bool casts);

Q_SIGNALS:
    // The corner radius or the focus changed, and with them the shadow.
    void lookChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_cornerRadius;
    bool m_focused = false;
    GlassShadowEffect *m_shadow = nullptr;
};

// Draws the shadows of glass panels that lie in boxes exactly their size (the map's overlays),
// under those boxes. It covers its parent, takes no clicks, and repaints only where a shadow
// moved.
class GlassShadowLayer : public QWidget
{
    Q_OBJECT
public:
    explicit GlassShadowLayer(QWidget *parent);
    // A panel inside the parent whose shadow this layer draws from now on.
    void addPanel(GlassPanel *panel);
    // Call after the panels moved, were resized, shown or hidden.
    void panelsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Shadow
    {
        QRectF shape;
        qreal cornerRadius = 0;
        bool focused = false;
        bool operator==(const Shadow &) const = default;
    };
    QList<Shadow> shadows() const;

    struct Held
    {
        QObject *object; // the panel as the QObject its destroyed() names
        GlassPanel *panel;
    };
    QList<Held> m_panels;
    QList<Shadow> m_shown;
    GlassShadowPainter m_painter;
};

} // namespace fq
