/*
 * Paints the translucent panels and capsule buttons and runs the in-place editing of a row's name.
 * GlassPanelLook::forFocus turns the focus flag into colours that both the panel's own painting
 * and its shadow effect read, so the two agree as long as setShape() passes on each change of
 * radius or focus. The effect draws cached, blurred silhouettes beneath the panel. PillButton uses
 * one capsule outline for painting and hit testing. InlineRenameText swaps a label and a field in
 * a stack, and m_isRenaming decides whether Return, Escape or a focus loss still ends an edit.
 */
#include "app/sharedwidgets.h"

#include "app/commandbus.h"
#include "map/overlayrenderer.h"

#include <QEnterEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>

#include <algorithm>
#include <cmath>

namespace fq {

// --- colours -----------------------------------------------------------------------------------

QColor AppColors::lime()
{
    return limeColor(); // the same accent as the map's selected markers and lines
}

QColor AppColors::withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

// --- glass panel -------------------------------------------------------------------------------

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

namespace {

QPainterPath roundedShape(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    // The radius is capped at half the shorter side, so a 100 by 16 shape asked for radius 12 gets
    // 8 and ends in semicircles.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

// Three passes of a box blur approximate a Gaussian blur of standard deviation ≈ box radius.
void boxBlur(QImage &image, int box)
{
    if (box < 1)
        return;
    const int w = image.width(), h = image.height();
    // Each row or column is copied here first, because the pass overwrites the image while the
    // window still needs the old values behind it. The longer side makes the buffer fit both
    // directions.
    std::vector<quint32> line(size_t(std::max(w, h)));
    auto pass = [&](auto pixelAt, int length, int lines) {
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < length; ++i)
                line[size_t(i)] = *pixelAt(l, i);
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](int i, int sign) {
                // Positions off the line add nothing but still count in the divisor, so they act
                // as transparent pixels and the blur fades towards the image edge.
                if (i < 0 || i >= length)
                    return;
                const quint32 p = line[size_t(i)];
                for (int c = 0; c < 4; ++c)
                    sum[c] += sign * int((p >> (8 * c)) & 0xff);
            };
            // Starts with positions -box to box - 1; the loop adds i + box before it writes and
            // drops i - box afterwards, so each output averages 2 * box + 1 positions centred on
            // i. With box 6, pixel 0 sees -6 to 6 and pixel 1 sees -5 to 7. The work per pixel
            // does not grow with the box.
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
    // Room for the spread of the blur: three rounds with a box of radius / 2 reach 1.5 * radius.
    // For 24 the box is 12 and the reach 36; for 12 they are 6 and 18.
    return int(std::ceil(radius * 1.5));
}

} // namespace

void GlassShadowEffect::setShape(qreal cornerRadius, bool focused)
{
    if (cornerRadius == m_cornerRadius && focused == m_focused)
        return;
    m_cornerRadius = cornerRadius;
    m_focused = focused;
    // The cache key holds no corner radius, so images made for the old one have to go.
    m_cache.clear();
    updateBoundingRect();
    update();
}

// Must cover everything draw() paints, or the shadow is cut off. A 100 by 50 panel at the origin
// gets a shadow from (-36, -28) to (136, 94): 36 of padding on each side, moved 8 down. The glow's
// 18 lies within that.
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
    // Premultiplied channels can be averaged independently; with plain ARGB the black of the
    // transparent pixels would bleed into the colour of the blurred edge.
    QImage image(size + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before boxBlur() writes to the same pixels directly.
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
        // The image is larger than the shape by the padding on each side, so its corner moves back
        // by that much.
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
    // The widget now owns the effect; installing another one deletes this one and leaves m_shadow
    // dangling.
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
    // The half-pixel inset keeps the 1-wide stroke, centred on its path, inside the widget; on the
    // bounds themselves its outer half would be clipped. The radius shrinks by the same 0.5 to
    // stay concentric.
    painter.strokePath(roundedShape(edge, m_cornerRadius - 0.5), QPen(QBrush(highlight), 1));
    // The border, inside the shape.
    painter.strokePath(roundedShape(edge, m_cornerRadius - 0.5), QPen(look.border, 1));
}

// --- pill button -------------------------------------------------------------------------------

namespace {
constexpr int pillHorizontalPadding = 10;
constexpr int pillVerticalPadding = 5;
constexpr int pillIconSpacing = 4;
} // namespace

PillButton::PillButton(const QString &title, const QString &symbol, bool prominent,
                       std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_prominent(prominent)
{
    setText(title);
    // m_symbol keeps the requested name even when the theme lacks it; the icon then stays null,
    // and labelSize() and paintEvent() leave no gap for it.
    if (!symbol.isEmpty() && QIcon::hasThemeIcon(symbol))
        setIcon(QIcon::fromTheme(symbol));
    QFont label = font();
    label.setPixelSize(11);
    label.setWeight(QFont::Medium);
    setFont(label);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action is not connected, because calling an empty std::function throws.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void PillButton::setProminent(bool prominent)
{
    m_prominent = prominent;
    update();
}

QColor PillButton::fillColor() const
{
    if (m_prominent)
        return AppColors::withOpacity(AppColors::lime(), m_hovering ? 0.45 : 0.32);
    return AppColors::withOpacity(palette().color(QPalette::WindowText), m_hovering ? 0.14 : 0.08);
}

QSize PillButton::labelSize() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text());
    // The icon is a square as tall as the text: a 40 by 14 title with an icon measures 40 + 14 + 4
    // = 58 wide, and sizeHint() makes that 78 by 24.
    if (!icon().isNull())
        width += metrics.height() + pillIconSpacing;
    return {width, metrics.height()};
}

QSize PillButton::sizeHint() const
{
    return labelSize() + QSize(2 * pillHorizontalPadding, 2 * pillVerticalPadding);
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = rect();
    painter.fillPath(roundedShape(capsule, capsule.height() / 2), fillColor());

    const QSize label = labelSize();
    QRect area(QPoint((width() - label.width()) / 2, (height() - label.height()) / 2), label);
    if (!icon().isNull()) {
        const int side = label.height();
        icon().paint(&painter, QRect(area.topLeft(), QSize(side, side)));
        area.setLeft(area.left() + side + pillIconSpacing);
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, text());
}

bool PillButton::hitButton(const QPoint &pos) const
{
    const QRectF capsule = rect();
    // The half-pixel shift tests the centre of the clicked pixel instead of its top-left corner.
    return roundedShape(capsule, capsule.height() / 2).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PillButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void PillButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void PillButton::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    update();
}

// --- inline rename -----------------------------------------------------------------------------

InlineRenameText::InlineRenameText(ObjectId id, const QString &name,
                                   std::function<void(const QString &)> commit, QWidget *parent)
    : QWidget(parent), m_id(id), m_name(name), m_commit(std::move(commit)), m_stack(new QStackedLayout(this)),
      m_label(new QLabel(name, this)), m_field(new QLineEdit(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Keeps a name that contains markup from being rendered as rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_field->setFrame(false);
    m_field->setPlaceholderText(tr("Name"));
    m_field->installEventFilter(this);
    m_stack->addWidget(m_label);
    m_stack->addWidget(m_field);
    m_stack->setCurrentWidget(m_label);

    connect(m_field, &QLineEdit::returnPressed, this, &InlineRenameText::commitRename);
    CommandBus::shared().observe(QStringLiteral("FernquarryRenameLibraryItem"), this,
                                 [this](const Command &command) {
                                     // Only a row on screen takes the command, and only for its own item.
                                     if (!isVisible() || command.objectValue<ObjectId>() != m_id)
                                         return;
                                     beginRename();
                                 });
}

void InlineRenameText::setName(const QString &name)
{
    // An edit under way keeps its typed text, but commitRename() will compare it with this new
    // name.
    m_name = name;
    m_label->setText(name);
}

QString InlineRenameText::text() const
{
    return m_field->text();
}

void InlineRenameText::beginRename()
{
    // A second command while renaming starts over from the current name.
    m_field->setText(m_name);
    setRenaming(true);
    m_field->selectAll();
    m_field->setFocus(Qt::OtherFocusReason);
}

void InlineRenameText::commitRename()
{
    if (!m_isRenaming)
        return;
    // Leave renaming first: the focus loss that follows Return must find nothing to commit.
    setRenaming(false);
    const QString trimmed = m_field->text().trimmed();
    // The label keeps the old name until setName() is called. With the name "Camp", typing " Camp
    // " trims to the same text and commits nothing.
    if (!trimmed.isEmpty() && trimmed != m_name && m_commit)
        m_commit(trimmed);
}

void InlineRenameText::cancelRename()
{
    setRenaming(false);
}

void InlineRenameText::setRenaming(bool renaming)
{
    // The flag changes before the page, because hiding the focused field sends it a FocusOut.
    // eventFilter() would otherwise still see a rename in progress and commit it, even after
    // Escape.
    m_isRenaming = renaming;
    m_stack->setCurrentWidget(renaming ? static_cast<QWidget *>(m_field) : m_label);
}

bool InlineRenameText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            m_isRenaming) {
            cancelRename();
            // Consuming the key keeps Escape from also reaching the field and its parents, where
            // it could close a dialog.
            return true;
        }
        // A popup (a context menu, the completer) hands the focus back when it closes; only a
        // real move of the focus ends the edit.
        if (event->type() == QEvent::FocusOut && m_isRenaming &&
            static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            commitRename();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace fq
