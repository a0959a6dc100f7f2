#include "map/mapoverlaylayout.h"
#include "widgets/appcolors.h"
#include "widgets/glasspanel.h"
#include "widgets/pillbutton.h"
#include "widgets/symbolicon.h"

#include <QApplication>
#include <QPainter>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// A white page of the given size, for telling a panel's shading from what lies behind it.
void makeWhitePage(QWidget &page, int width, int height)
{
    page.setAutoFillBackground(true);
    QPalette white = page.palette();
    white.setColor(QPalette::Window, Qt::white);
    page.setPalette(white);
    page.resize(width, height);
}

} // namespace

TEST(PillButton, FillFollowsProminenceAndHover)
{
    QWidget host;
    QPalette palette = host.palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    host.setPalette(palette);
    int clicks = 0;
    auto *plain = new PillButton(
        "Route", "", false, [&clicks] { ++clicks; }, &host);
    auto *prominent = new PillButton("Save", "", true, {}, &host);
    plain->move(10, 10);
    prominent->move(10, 50);
    host.resize(200, 100);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    struct Case
    {
        PillButton *button;
        bool hovering;
        QColor colour;
        double opacity;
    };
    const Case cases[] = {
        {plain, false, Qt::white, 0.08},
        {plain, true, Qt::white, 0.14},
        {prominent, false, AppColors::lime(), 0.32},
        {prominent, true, AppColors::lime(), 0.45},
    };
    for (const Case &c : cases) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(c.button, c.hovering ? static_cast<QEvent *>(&enter) : &leave);
        EXPECT_EQ(c.button->isHovering(), c.hovering);
        const QColor fill = c.button->fillColor();
        EXPECT_EQ(fill.rgb(), c.colour.rgb());
        EXPECT_NEAR(fill.alphaF(), c.opacity, 0.005);
    }

    // Label metrics: 10 pt beside the label, 5 pt above and below.
    const QFontMetrics metrics(plain->font());
    EXPECT_EQ(plain->sizeHint(), QSize(metrics.horizontalAdvance("Route") + 20, metrics.height() + 10));
    EXPECT_EQ(plain->font().pixelSize(), 11);

    // The capsule is the hit area: its rounded-off corner is not part of the button.
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(1, 1)); // (0, 0) would mean the middle
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(plain, Qt::LeftButton, {}, plain->rect().center());
    EXPECT_EQ(clicks, 1);
}

TEST(GlassPanel, FocusTurnsBorderAndGlowLime)
{
    const GlassPanelLook unfocused = GlassPanelLook::forFocus(false);
    EXPECT_EQ(unfocused.border.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(unfocused.border.alphaF(), 0.08, 0.005);
    EXPECT_EQ(unfocused.glow.alpha(), 0);
    const GlassPanelLook focused = GlassPanelLook::forFocus(true);
    EXPECT_EQ(focused.border.rgb(), AppColors::lime().rgb());
    EXPECT_NEAR(focused.border.alphaF(), 0.6, 0.005);
    EXPECT_EQ(focused.glow.rgb(), AppColors::lime().rgb());
    EXPECT_NEAR(focused.glow.alphaF(), 0.08, 0.005);
    for (const GlassPanelLook &look : {unfocused, focused}) {
        EXPECT_NEAR(look.shadow.alphaF(), 0.35, 0.005);
        EXPECT_EQ(look.shadowOffset, QPointF(0, 8));
    }

    // Painted over a white page: a dark translucent panel whose shadow falls below it, and a
    // focused border that is greener than the unfocused one.
    QWidget page;
    makeWhitePage(page, 240, 200);
    auto *panel = new GlassPanel(14, &page);
    panel->setGeometry(40, 40, 160, 100);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QImage shot = page.grab().toImage();
    const QColor inside = shot.pixelColor(120, 90);
    EXPECT_LT(inside.lightness(), 140) << "the panel darkens what is behind it";
    EXPECT_GT(inside.lightness(), 20) << "but stays translucent";
    EXPECT_LT(shot.pixelColor(120, 150).lightness(), shot.pixelColor(120, 30).lightness())
        << "the shadow falls downwards";
    const QColor idleBorder = shot.pixelColor(120, 40);
    panel->setFocused(true);
    shot = page.grab().toImage();
    const QColor limeBorder = shot.pixelColor(120, 40);
    EXPECT_GT(limeBorder.green() - limeBorder.blue(), idleBorder.green() - idleBorder.blue() + 40);
    // Children read in the dark scheme.
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), QColor(Qt::white));
}

// A map overlay lies in a box its own size, which clips what it draws beyond itself: its shadow
// is drawn under the boxes instead, below and beside the panel, and the corners outside its
// rounded shape show the same shadow as the page just outside its box.
TEST(GlassPanel, AnOverlaysShadowFallsOutsideItsBox)
{
    QWidget host;
    makeWhitePage(host, 300, 240);
    MapOverlayLayout layout(&host);
    layout.setPlacement(MapOverlayLayout::topLeading, Qt::AlignTop | Qt::AlignLeft, QMargins(40, 40, 0, 0));
    auto *panel = new GlassPanel(14);
    panel->setFixedSize(160, 100);
    layout.addWidget(MapOverlayLayout::topLeading, panel);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(QTest::qWaitFor([&] { return layout.isPlaced(panel); }, 2000));
    EXPECT_FALSE(panel->castsShadow());

    const QImage shot = host.grab().toImage();
    const QRect box(panel->mapTo(&host, QPoint(0, 0)), panel->size());
    ASSERT_EQ(box, QRect(40, 40, 160, 100));
    const int far = shot.pixelColor(box.center().x(), box.bottom() + 60).lightness();
    EXPECT_LT(shot.pixelColor(box.center().x(), box.bottom() + 8).lightness(), far - 20) << "a shadow below the box";
    EXPECT_LT(shot.pixelColor(box.right() + 3, box.center().y()).lightness(), far) << "a shadow beside the box";
    // The corner below-left: just inside the box but outside the rounded shape, and just outside.
    const int inside = shot.pixelColor(box.left() + 1, box.bottom() - 1).lightness();
    const int outside = shot.pixelColor(box.left() - 2, box.bottom() - 1).lightness();
    EXPECT_LE(std::abs(inside - outside), 12) << inside << " inside the box's corner, " << outside << " outside";

    // A panel that goes takes its shadow with it (the layer forgets it as it is destroyed, before
    // its guarded pointers are cleared, and reads nothing of it after).
    delete panel;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QImage after = host.grab().toImage();
            return std::abs(after.pixelColor(box.center().x(), box.bottom() + 8).lightness() - far) <= 2;
        },
        2000));
}

// A symbol on a chosen row stands on the view's own selection colour, which the main window
// tints: it is drawn in that view's text colour for it, not in the application's.
TEST(SymbolIcon, OnAChosenRowTheSymbolTakesTheViewsSelectedTextColour)
{
    struct Row : QWidget
    {
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), palette().color(QPalette::Highlight));
            symbolIcon(QStringLiteral("calendar")).paint(&painter, rect(), Qt::AlignCenter, QIcon::Selected);
        }
    } row;
    QPalette palette = row.palette();
    palette.setColor(QPalette::Highlight, AppColors::lime());
    palette.setColor(QPalette::HighlightedText, AppColors::onLime());
    row.setPalette(palette);
    row.resize(24, 24);
    ASSERT_NE(QApplication::palette().color(QPalette::HighlightedText), AppColors::onLime());
    const QImage drawn = row.grab().toImage();
    QSet<QRgb> inks;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            inks.insert(drawn.pixel(x, y));
    EXPECT_TRUE(inks.contains(AppColors::onLime().rgb()));
    EXPECT_FALSE(inks.contains(QApplication::palette().color(QPalette::HighlightedText).rgb()));
}
