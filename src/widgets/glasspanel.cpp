/*
 * Paints translucent rounded panels and their blurred shadows and glows. GlassPanelLook turns the
 * focus state into colours, and GlassShadowPainter blurs a padded image of the shape once and
 * keeps it for reuse. A shadow reaches the screen in one of two ways: through a graphics effect on
 * the panel itself, or through a GlassShadowLayer, which switches that effect off and draws the
 * shadows of its panels together. Panels announce changes through lookChanged, and the layer then
 * repaints only the areas concerned.
 */
#include "widgets/glasspanel.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace fq {

GlassPanelLook GlassPanelLook::forFocus(bool focused)
{
    using namespace AppColors;
    GlassPanelLook look;
    // Qt has no frosted material behind a widget; a dark translucent layer keeps text readable
    // over any map while the map still shows through.
    look.materialFill = QColor(28, 28, 30, 140);
    look.dimFill = withOpacity(Qt::black, 0.35);
    look.border = focused ? withOpacity(lime(), 0.6) : withOpacity(Qt::white, 0.08);
    // Without focus the glow has alpha 0, which boundsFor() and paint() test in order to leave it
    // out.
    look.glow = withOpacity(lime(), focused ? 0.08 : 0.0);
    look.shadow = withOpacity(Qt::black, 0.35);
    return look;
}

QPainterPath roundedShape(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    // Half the shorter side is the largest radius that fits: a 40 by 20 shape asked for 16 gets 10
    // and becomes a capsule.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

namespace {

// Three passes of a box blur approximate a Gaussian blur of standard deviation ≈ box radius.
void boxBlur(QImage &image, int box)
{
    if (box < 1)
        return;
    const int w = image.width(), h = image.height();
    // Holds a copy of the row or column being blurred, since its pixels are overwritten while the
    // window still needs their old values. One buffer, as long as the longer side, serves both
    // directions.
    std::vector<quint32> line(size_t(std::max(w, h)));
    auto pass = [&](auto pixelAt, int length, int lines) {
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < length; ++i)
                line[size_t(i)] = *pixelAt(l, i);
            // One running sum for each of the four bytes of a pixel. Averaging them separately is
            // sound because the image is premultiplied, so transparent pixels add no colour.
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](int i, int sign) {
                if (i < 0 || i >= length)
                    return;
                const quint32 p = line[size_t(i)];
                for (int c = 0; c < 4; ++c)
                    sum[c] += sign * int((p >> (8 * c)) & 0xff);
            };
            // Fills the window except for its last pixel, which the loop below adds first. With
            // box 2 this takes pixels 0 and 1; at i = 0 pixel 2 joins, and the sum covers -2 to 2.
            for (int i = -box; i < box; ++i)
                add(i, 1);
            // The divisor stays the same at the ends of a line, so positions outside the image
            // count as transparent and the blur fades out there.
            const int window = 2 * box + 1;
            for (int i = 0; i < length; ++i) {
                add(i + box, 1);
                quint32 out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= quint32(sum[c] / window) << (8 * c);
                *pixelAt(l, i) = out;
                add(i - box, -1);
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        // Rows first, then columns: the second call swaps the roles of line and position, so the
        // same pass walks down the image.
        pass([&](int y, int x) { return reinterpret_cast<quint32 *>(image.scanLine(y)) + x; }, w, h);
        pass([&](int x, int y) { return reinterpret_cast<quint32 *>(image.scanLine(y)) + x; }, h, w);
    }
}

int blurPadding(double radius)
{
    // Room for the full spread of the blur: three rounds with a box of half the radius reach 1.5
    // times the radius. Radius 20 gives box 10, a spread of 30 and a padding of 30.
    return int(std::ceil(radius * 1.5));
}

} // namespace

QRectF GlassShadowPainter::boundsFor(const QRectF &shape, bool focused)
{
    const GlassPanelLook look = GlassPanelLook::forFocus(focused);
    const int shadow = blurPadding(look.shadowRadius);
    const int glow = blurPadding(look.glowRadius);
    // The shadow is measured from the shape moved by its offset, the glow from the shape where it
    // stands.
    QRectF bounds = shape.translated(look.shadowOffset).adjusted(-shadow, -shadow, shadow, shadow);
    if (look.glow.alpha() > 0)
        bounds |= shape.adjusted(-glow, -glow, glow, glow);
    return bounds;
}

QImage GlassShadowPainter::blurredShape(QSize size, qreal cornerRadius, double radius, const QColor &colour)
{
    // Holds everything that affects the pixels. Focus is not part of it, as it shows only through
    // the colour and radius, so panels of equal size and corners can share a shadow image whatever
    // their focus.
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(cornerRadius)
                            .arg(radius)
                            .arg(colour.rgba());
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it;
    const int pad = blurPadding(radius);
    QImage image(size + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before boxBlur() writes to the pixels directly.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedShape(QRectF(pad, pad, size.width(), size.height()), cornerRadius), colour);
    }
    boxBlur(image, int(std::lround(radius / 2)));
    // Panels come and go in a handful of sizes; a panel that keeps resizing mustn't pile them up.
    if (m_cache.size() > 64)
        m_cache.clear();
    // Inserted after the clearing, so the new image is kept and the cache holds at most 65.
    m_cache.insert(key, image);
    return image;
}

void GlassShadowPainter::paint(QPainter &painter, const QRectF &shape, qreal cornerRadius, bool focused)
{
    if (shape.isEmpty())
        return;
    const GlassPanelLook look = GlassPanelLook::forFocus(focused);
    // Rounded to whole pixels for the image and its key, so widths of 120.2 and 120.4 share one
    // entry.
    const QSize size = shape.size().toSize();
    const int shadowPad = blurPadding(look.shadowRadius);
    // The image is larger than the shape by the padding on each side, so it starts that much
    // further up and left: with the shape at x 100 and a padding of 30, at 70 plus the offset.
    painter.drawImage(shape.topLeft() + look.shadowOffset - QPointF(shadowPad, shadowPad),
                      blurredShape(size, cornerRadius, look.shadowRadius, look.shadow));
    if (look.glow.alpha() > 0) {
        const int glowPad = blurPadding(look.glowRadius);
        painter.drawImage(shape.topLeft() - QPointF(glowPad, glowPad),
                          blurredShape(size, cornerRadius, look.glowRadius, look.glow));
    }
}

void GlassShadowEffect::setShape(qreal cornerRadius, bool focused)
{
    if (cornerRadius == m_cornerRadius && focused == m_focused)
        return;
    m_cornerRadius = cornerRadius;
    m_focused = focused;
    // Focus changes the bounds, since it adds the glow. The new values must be stored first,
    // because boundingRectFor() reads them.
    updateBoundingRect();
    update();
}

QRectF GlassShadowEffect::boundingRectFor(const QRectF &rect) const
{
    return rect.united(GlassShadowPainter::boundsFor(rect, m_focused));
}

void GlassShadowEffect::draw(QPainter *painter)
{
    // The shadow goes first so that the panel is drawn over it.
    m_painter.paint(*painter, sourceBoundingRect(Qt::LogicalCoordinates), m_cornerRadius, m_focused);
    drawSource(painter);
}

GlassPanel::GlassPanel(qreal cornerRadius, QWidget *parent) : QWidget(parent), m_cornerRadius(cornerRadius)
{
    // The panel's content is drawn in the dark scheme.
    QPalette dark = palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    dark.setColor(QPalette::Base, QColor(255, 255, 255, 20));
    setPalette(dark);
    setCastsShadow(true);
}

void GlassPanel::setCastsShadow(bool casts)
{
    if (casts == castsShadow())
        return;
    if (casts) {
        m_shadow = new GlassShadowEffect(this);
        m_shadow->setShape(m_cornerRadius, m_focused);
    } else {
        // Cleared because the effect is deleted just below; setCornerRadius() and setFocused()
        // call through this pointer whenever it is not null.
        m_shadow = nullptr;
    }
    setGraphicsEffect(m_shadow); // deletes the effect it replaces
}

void GlassPanel::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    // Null while a shadow layer draws for this panel; the layer learns of the change from
    // lookChanged instead.
    if (m_shadow)
        m_shadow->setShape(m_cornerRadius, m_focused);
    update();
    Q_EMIT lookChanged();
}

void GlassPanel::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    if (m_shadow)
        m_shadow->setShape(m_cornerRadius, m_focused);
    update();
    Q_EMIT lookChanged();
}

void GlassPanel::paintEvent(QPaintEvent *)
{
    const GlassPanelLook look = this->look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath shape = roundedShape(bounds, m_cornerRadius);
    painter.fillPath(shape, look.materialFill);
    painter.fillPath(shape, look.dimFill);

    // A faint highlight along the upper edge, fading out by the middle.
    const QRectF edge = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient highlight(bounds.topLeft(), QPointF(bounds.left(), bounds.center().y()));
    highlight.setColorAt(0, AppColors::withOpacity(Qt::white, 0.1));
    highlight.setColorAt(1, Qt::transparent);
    painter.strokePath(roundedShape(edge, m_cornerRadius - 0.5), QPen(QBrush(highlight), 1));
    // The border, inside the shape.
    painter.strokePath(roundedShape(edge, m_cornerRadius - 0.5), QPen(look.border, 1));
}

GlassShadowLayer::GlassShadowLayer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("glassShadows"));
    // The layer covers its whole parent, so without this it would take the clicks meant for the
    // widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void GlassShadowLayer::addPanel(GlassPanel *panel)
{
    if (!panel)
        return;
    // Kept as a QObject address beside the typed pointer: destroyed() passes a QObject, and
    // comparing addresses needs nothing from the panel that is going away.
    QObject *object = panel;
    if (std::any_of(m_panels.cbegin(), m_panels.cend(),
                    [object](const Held &held) { return held.object == object; }))
        return;
    // The layer draws the shadow from now on; with the panel's own effect still on, it would
    // appear twice.
    panel->setCastsShadow(false);
    m_panels.append({object, panel});
    connect(panel, &GlassPanel::lookChanged, this, &GlassShadowLayer::panelsChanged);
    // A widget says it is destroyed from QWidget's destructor: its own part is gone by then, and
    // a guarded pointer to it is not yet cleared. It leaves the list before anything reads it.
    connect(panel, &QObject::destroyed, this, [this](QObject *gone) {
        m_panels.removeIf([gone](const Held &held) { return held.object == gone; });
        panelsChanged();
    });
    panelsChanged();
}

QList<GlassShadowLayer::Shadow> GlassShadowLayer::shadows() const
{
    QList<Shadow> shadows;
    QWidget *host = parentWidget();
    for (const Held &held : m_panels) {
        const GlassPanel *panel = held.panel;
        // mapTo() needs the host to be an ancestor of the panel, so a panel elsewhere in the
        // widget tree is skipped, as is a hidden one.
        if (!host || !panel->isVisible() || !host->isAncestorOf(panel))
            continue;
        const QRectF shape(panel->mapTo(host, QPoint(0, 0)), panel->size());
        shadows.append({shape, panel->cornerRadius(), panel->isFocused()});
    }
    return shadows;
}

void GlassShadowLayer::panelsChanged()
{
    // shadows() gives positions in the parent's coordinates; they are also the layer's own only
    // while it covers the parent exactly.
    if (QWidget *host = parentWidget(); host && geometry() != host->rect())
        setGeometry(host->rect());
    // Works from a fresh snapshot compared with the last one, so calls that change nothing cost no
    // repaint. A panel that has moved or been resized gets its shadow moved by a further call to
    // this method.
    const QList<Shadow> now = shadows();
    if (now == m_shown)
        return;
    // Only where a shadow was or is now: the map beneath repaints with it.
    QRegion dirty;
    // The old areas must be repainted to erase shadows that moved or went, the new ones to draw
    // them. toAlignedRect() rounds outwards, so partly covered pixels at the rim are included.
    for (const QList<Shadow> *list : {&std::as_const(m_shown), &now}) {
        for (const Shadow &shadow : *list)
            dirty += GlassShadowPainter::boundsFor(shadow.shape, shadow.focused).toAlignedRect();
    }
    m_shown = now;
    update(dirty);
}

void GlassShadowLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Paints the stored snapshot instead of asking the panels again, so what is drawn matches the
    // areas that panelsChanged() marked.
    for (const Shadow &shadow : std::as_const(m_shown))
        m_painter.paint(painter, shadow.shape, shadow.cornerRadius, shadow.focused);
}

} // namespace fq
