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
    look.glow = withOpacity(lime(), focused ? 0.08 : 0.0);
    look.shadow = withOpacity(Qt::black, 0.35);
    return look;
}

QPainterPath roundedShape(const QRectF &rect, qreal radius)
{
    QPainterPath path;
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
    std::vector<quint32> line(size_t(std::max(w, h)));
    auto pass = [&](auto pixelAt, int length, int lines) {
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < length; ++i)
                line[size_t(i)] = *pixelAt(l, i);
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](int i, int sign) {
                if (i < 0 || i >= length)
                    return;
                const quint32 p = line[size_t(i)];
                for (int c = 0; c < 4; ++c)
                    sum[c] += sign * int((p >> (8 * c)) & 0xff);
            };
            for (int i = -box; i < box; ++i)
                add(i, 1);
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
        pass([&](int y, int x) { return reinterpret_cast<quint32 *>(image.scanLine(y)) + x; }, w, h);
        pass([&](int x, int y) { return reinterpret_cast<quint32 *>(image.scanLine(y)) + x; }, h, w);
    }
}

int blurPadding(double radius)
{
    return int(std::ceil(radius * 1.5));
}

} // namespace

void GlassShadowEffect::setShape(qreal cornerRadius, bool focused)
{
    if (cornerRadius == m_cornerRadius && focused == m_focused)
        return;
    m_cornerRadius = cornerRadius;
    m_focused = focused;
    m_cache.clear();
    updateBoundingRect();
    update();
}

QRectF GlassShadowEffect::boundingRectFor(const QRectF &rect) const
{
    const GlassPanelLook look = GlassPanelLook::forFocus(m_focused);
    const int shadow = blurPadding(look.shadowRadius);
    const int glow = blurPadding(look.glowRadius);
    return rect.united(rect.translated(look.shadowOffset).adjusted(-shadow, -shadow, shadow, shadow))
        .united(rect.adjusted(-glow, -glow, glow, glow));
}

QImage GlassShadowEffect::blurredShape(QSize size, double radius, const QColor &colour)
{
    const QString key =
        QStringLiteral("%1x%2/%3/%4").arg(size.width()).arg(size.height()).arg(radius).arg(colour.rgba());
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it;
    const int pad = blurPadding(radius);
    QImage image(size + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(roundedShape(QRectF(pad, pad, size.width(), size.height()), m_cornerRadius), colour);
    }
    boxBlur(image, int(std::lround(radius / 2)));
    m_cache.insert(key, image);
    return image;
}

void GlassShadowEffect::draw(QPainter *painter)
{
    const QRectF shape = sourceBoundingRect(Qt::LogicalCoordinates);
    const GlassPanelLook look = GlassPanelLook::forFocus(m_focused);
    if (!shape.isEmpty()) {
        const QSize size = shape.size().toSize();
        const int shadowPad = blurPadding(look.shadowRadius);
        painter->drawImage(shape.topLeft() + look.shadowOffset - QPointF(shadowPad, shadowPad),
                           blurredShape(size, look.shadowRadius, look.shadow));
        if (look.glow.alpha() > 0) {
            const int glowPad = blurPadding(look.glowRadius);
            painter->drawImage(shape.topLeft() - QPointF(glowPad, glowPad),
                               blurredShape(size, look.glowRadius, look.glow));
        }
    }
    drawSource(painter);
}

GlassPanel::GlassPanel(qreal cornerRadius, QWidget *parent)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_shadow(new GlassShadowEffect(this))
{
    // The panel's content is drawn in the dark scheme.
    QPalette dark = palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    dark.setColor(QPalette::Base, QColor(255, 255, 255, 20));
    setPalette(dark);
    m_shadow->setShape(m_cornerRadius, m_focused);
    setGraphicsEffect(m_shadow);
}

void GlassPanel::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    m_shadow->setShape(m_cornerRadius, m_focused);
    update();
}

void GlassPanel::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    m_shadow->setShape(m_cornerRadius, m_focused);
    update();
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

} // namespace fq
