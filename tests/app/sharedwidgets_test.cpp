#include "state/commandbus.h"
#include "widgets/appcolors.h"
#include "widgets/glasspanel.h"
#include "widgets/inlinerenametext.h"
#include "widgets/pillbutton.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// A row with the rename label and another field that can take the focus away.
struct RenameRow
{
    QWidget window;
    QStringList committed;
    InlineRenameText *rename;
    QLineEdit *elsewhere;

    explicit RenameRow(ObjectId id = 42, const QString &name = QStringLiteral("Hut"))
    {
        auto *layout = new QVBoxLayout(&window);
        rename = new InlineRenameText(id, name, [this](const QString &text) { committed << text; });
        elsewhere = new QLineEdit;
        layout->addWidget(rename);
        layout->addWidget(elsewhere);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void requestRename(ObjectId id)
    {
        CommandBus::shared().post(QStringLiteral("FernquarryRenameLibraryItem"), {}, QVariant::fromValue(id));
    }
    void type(const QString &text)
    {
        rename->field()->selectAll();
        QTest::keyClicks(rename->field(), text);
    }
};

} // namespace

TEST(InlineRenameText, CommitsTrimmedChangedNamesOnly)
{
    struct Case
    {
        const char *typed;
        QStringList committed;
    };
    const Case cases[] = {
        {"  Upper Hut \t", {"Upper Hut"}}, {"   ", {}}, {"Hut", {}}, {" Hut ", {}}, {"", {}},
    };
    for (const Case &c : cases) {
        RenameRow row;
        row.requestRename(42);
        ASSERT_TRUE(row.rename->isRenaming());
        EXPECT_EQ(row.rename->text(), "Hut");
        row.type(QString::fromUtf8(c.typed));
        QTest::keyClick(row.rename->field(), Qt::Key_Return);
        EXPECT_FALSE(row.rename->isRenaming()) << c.typed;
        EXPECT_EQ(row.committed, c.committed) << c.typed;
    }
}

TEST(InlineRenameText, ReturnCommitsOnceFocusLossCommitsEscapeDiscards)
{
    RenameRow row;
    EXPECT_FALSE(row.rename->isRenaming());
    EXPECT_TRUE(row.rename->label()->isVisible());

    // Return: exactly one commit, although the field loses the focus afterwards.
    row.requestRename(42);
    EXPECT_TRUE(row.rename->field()->isVisible());
    EXPECT_TRUE(row.rename->field()->hasFocus());
    row.type("Camp");
    QTest::keyClick(row.rename->field(), Qt::Key_Return);
    row.elsewhere->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(row.committed, QStringList{"Camp"});
    EXPECT_TRUE(row.rename->label()->isVisible());

    // Clicking elsewhere commits.
    row.requestRename(42);
    row.type("Bivouac");
    QTest::mouseClick(row.elsewhere, Qt::LeftButton);
    row.elsewhere->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(row.rename->isRenaming());
    EXPECT_EQ(row.committed, (QStringList{"Camp", "Bivouac"}));

    // Escape discards, and the focus loss that follows commits nothing.
    row.requestRename(42);
    row.type("Nope");
    QTest::keyClick(row.rename->field(), Qt::Key_Escape);
    EXPECT_FALSE(row.rename->isRenaming());
    row.elsewhere->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(row.committed, (QStringList{"Camp", "Bivouac"}));
}

TEST(InlineRenameText, OnlyItsOwnItemStartsARenameAndASecondRequestStartsOver)
{
    RenameRow row;
    row.requestRename(7);
    EXPECT_FALSE(row.rename->isRenaming());
    CommandBus::shared().post(QStringLiteral("FernquarryRenameLibraryItem"));
    EXPECT_FALSE(row.rename->isRenaming());
    EXPECT_TRUE(row.rename->label()->isVisible());

    row.requestRename(42);
    row.type("Half typed");
    row.requestRename(42);
    EXPECT_TRUE(row.rename->isRenaming());
    EXPECT_EQ(row.rename->text(), "Hut");

    // The owner's new name shows in the label and is what a commit compares with.
    QTest::keyClick(row.rename->field(), Qt::Key_Escape);
    row.rename->setName("Hut 2");
    EXPECT_EQ(row.rename->label()->text(), "Hut 2");
    row.requestRename(42);
    QTest::keyClick(row.rename->field(), Qt::Key_Return);
    EXPECT_TRUE(row.committed.isEmpty());
}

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
    page.setAutoFillBackground(true);
    QPalette white = page.palette();
    white.setColor(QPalette::Window, Qt::white);
    page.setPalette(white);
    page.resize(240, 200);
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
