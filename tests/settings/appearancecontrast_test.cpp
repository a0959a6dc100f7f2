// Every ink the application draws text, outlines and symbols with, against each paper it is drawn
// on, in Light and in Dark: text at 4.5:1 at least, outlines and symbols at 3:1, so nothing a user
// must read or click is lost in either appearance. The secondary texts hold in the desktop's own
// look (System) as well.
#include "common/textcontrast.h"
#include "settings/appearanceapply.h"
#include "widgets/appcolors.h"

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace fq;
using namespace fq::test;

namespace {

// What the inks are drawn on.
enum class Paper {
    window,
    groupBox,
    field,
    button,
    menu,
    toolTip,
    card,
    column,
    // The highlight of the application's palette; the lime below it is the highlight of the tinted
    // window palette.
    selection,
    lime,
    // No palette role holds this one; paperColour() mixes it from the Lime and the column colour.
    inactiveLime
};

// Used only in failure messages. The switch has no default, so a compiler that warns about
// unhandled enumerators can point out a new Paper here.
const char *paperName(Paper paper)
{
    switch (paper) {
    case Paper::window:
        return "the window";
    case Paper::groupBox:
        return "a group box (the sections of Settings)";
    case Paper::field:
        return "a field";
    case Paper::button:
        return "a button";
    case Paper::menu:
        return "a menu";
    case Paper::toolTip:
        return "a tool tip";
    case Paper::card:
        return "a card (Paper)";
    case Paper::column:
        return "the side columns (Paper2)";
    case Paper::selection:
        return "the selection of menus and pop-ups";
    case Paper::lime:
        return "the window's Lime selection";
    case Paper::inactiveLime:
        return "the Lime selection of an inactive window";
    }
    return "";
}

// The application's palette, the main window's tinted one, and the appearance.
struct Look
{
    // Both palettes are held as copies, so a look stays valid after its window is gone and another
    // appearance is applied.
    QPalette app;
    QPalette tinted;
    bool dark = false;
    QColor groupBox; // as the style draws the inside of a group box
};

// Gives the background an ink is measured against. Most papers come from the look's palettes; the
// card and the columns depend on the dark flag alone.
QColor paperColour(Paper paper, const Look &look)
{
    const QPalette &p = look.app;
    switch (paper) {
    case Paper::window:
        return p.color(QPalette::Window);
    case Paper::groupBox:
        return look.groupBox;
    case Paper::field:
        return p.color(QPalette::Base);
    case Paper::button:
        return p.color(QPalette::Button);
    // Fusion lays its menus on the field colour, a shade lighter.
    case Paper::menu:
        // Raises the brightness by 8 %: a grey of 50 becomes 54, while white stays white.
        return p.color(QPalette::Base).lighter(108);
    case Paper::toolTip:
        return p.color(QPalette::ToolTipBase);
    case Paper::card:
        return AppColors::paper(look.dark);
    case Paper::column:
        return AppColors::paper2(look.dark);
    case Paper::selection:
        return p.color(QPalette::Highlight);
    case Paper::lime:
        return look.tinted.color(QPalette::Highlight);
    case Paper::inactiveLime:
        // The Lime at 55 % laid over the column, flattened to one opaque colour that can be
        // measured: a channel of 200 over 240 gives 0.55 x 200 + 0.45 x 240 = 218.
        return QColor(over(AppColors::withOpacity(look.tinted.color(QPalette::Highlight), 0.55),
                           AppColors::paper2(look.dark)));
    }
    return {};
}

// One row of the table: a colour, the papers it appears on and the contrast it needs on each of
// them.
struct Ink
{
    const char *what;
    // A function rather than a colour, because the table is built once and asked again for each
    // look.
    std::function<QColor(const Look &)> colour;
    std::vector<Paper> papers;
    double minimum;
    // Held in the desktop's own look (System) too, where the rest of the colours are the
    // desktop's choice.
    bool ours = false;
};

// Reads the application's palette. Inks on the Lime selection need the tinted one and use their
// own lambdas.
std::function<QColor(const Look &)> role(QPalette::ColorRole r)
{
    return [r](const Look &look) { return look.app.color(r); };
}

// Adapts the AppColors functions that take just the dark flag.
std::function<QColor(const Look &)> named(QColor (*colour)(bool))
{
    return [colour](const Look &look) { return colour(look.dark); };
}

// The least contrast ratios to one, used as the fourth column of the table below.
constexpr double text = 4.5, outline = 3.0;

const std::vector<Ink> &inks()
{
    using P = Paper;
    // A colour used both as text and as a symbol has a row for each use: muted needs 4.5 as text
    // and 3 as the folder symbol. On the Lime of an inactive window only the symbol row applies,
    // so 3 is enough there. The two secondary texts end in true and are thereby the rows also
    // checked in System.
    static const std::vector<Ink> table{
        {"window text", role(QPalette::WindowText), {P::window, P::groupBox, P::card, P::column}, text},
        {"field text", role(QPalette::Text), {P::field}, text},
        {"button text", role(QPalette::ButtonText), {P::button}, text},
        {"menu text", role(QPalette::Text), {P::menu}, text},
        {"tool tip text", role(QPalette::ToolTipText), {P::toolTip}, text},
        {"secondary text (captions, hints)",
         role(QPalette::PlaceholderText),
         {P::window, P::groupBox, P::field, P::card, P::column},
         text,
         true},
        {"secondary text (text at 60 %)",
         [](const Look &look) { return AppColors::withOpacity(look.app.color(QPalette::WindowText), 0.6); },
         {P::window, P::groupBox, P::card, P::column},
         text,
         true},
        {"link", role(QPalette::Link), {P::window, P::field, P::card, P::column}, text},
        {"visited link", role(QPalette::LinkVisited), {P::window, P::field, P::card}, text},
        {"selected text in menus and pop-ups", role(QPalette::HighlightedText), {P::selection}, text},
        {"selected text in the window",
         [](const Look &look) { return look.tinted.color(QPalette::HighlightedText); },
         {P::lime},
         text},
        {"error", named(&AppColors::errorText), {P::window, P::field, P::card, P::column}, text},
        {"success", named(&AppColors::successText), {P::window, P::field, P::card}, text},
        {"warning", named(&AppColors::warningText), {P::window, P::field, P::card}, text},
        {"Lime as text", named(&AppColors::limeText), {P::window, P::card, P::column}, text},
        {"muted text", named(&AppColors::muted), {P::card, P::column}, text},
        {"check box and radio button ring",
         named(&AppColors::controlOutline),
         {P::window, P::field, P::card},
         outline},
        {"waypoint symbol", named(&AppColors::waypointSymbol), {P::column}, outline},
        {"track and route symbol", named(&AppColors::lineSymbol), {P::column}, outline},
        {"folder and list symbol", named(&AppColors::muted), {P::column}, outline},
        {"the eye of an item on the map", named(&AppColors::limeText), {P::column}, outline},
        {"symbol on the selection",
         [](const Look &look) { return look.tinted.color(QPalette::HighlightedText); },
         {P::lime, P::inactiveLime},
         outline},
    };
    return table;
}

class AppearanceContrast : public ::testing::Test
{
protected:
    // The appearance belongs to the whole application, so without this the next test would start
    // in the last one applied. It runs after a failed ASSERT too.
    void TearDown() override { applyAppAppearance(AppAppearance::system); }

    // Collects the colours of one appearance and leaves that appearance applied. It has to be
    // applied first, so that the window and the group box made afterwards take up its palette.
    static Look lookOf(AppAppearance appearance)
    {
        applyAppAppearance(appearance);
        QWidget window;
        AppColors::tintWindow(&window);
        // Fusion shades the inside of a group box a little darker than the window.
        QGroupBox box(QStringLiteral("Device Transfer"));
        // The box is never shown, so it needs a size of its own for grab() to draw it with an
        // empty inside.
        box.resize(200, 120);
        // The pixel is taken halfway across and two thirds down, at 100, 80 of the 200 x 120 box,
        // clear of title and frame. Measuring by the image keeps the same spot on a scaled screen:
        // 400 x 240 gives 200, 160.
        const QImage drawn = box.grab().toImage();
        return {QApplication::palette(), window.palette(), AppColors::isDark(QApplication::palette()),
                drawn.pixelColor(drawn.width() / 2, drawn.height() * 2 / 3)};
    }
};

TEST_F(AppearanceContrast, EveryInkReadsOnItsPapersInLightAndDark)
{
    for (const AppAppearance appearance :
         {AppAppearance::system, AppAppearance::light, AppAppearance::dark}) {
        const Look look = lookOf(appearance);
        // The flag picks the named inks and the card and column papers, so a wrong one would spoil
        // the checks that follow. For System this expects the desktop running the test to be
        // light.
        EXPECT_EQ(look.dark, appearance == AppAppearance::dark);
        const char *name = appearance == AppAppearance::system ? "System" : look.dark ? "Dark" : "Light";
        for (const Ink &ink : inks()) {
            // In System the other colours are the desktop's choice and are not held to the limits.
            if (appearance == AppAppearance::system && !ink.ours)
                continue;
            const QColor colour = ink.colour(look);
            // An invalid colour would be measured as black and could pass on a light paper.
            ASSERT_TRUE(colour.isValid()) << name << ": " << ink.what;
            for (const Paper paper : ink.papers) {
                const QColor background = paperColour(paper, look);
                // Expected rather than asserted, so one run reports each pair that falls short.
                // The ink is printed with its alpha because text at 60 % is translucent.
                EXPECT_GE(contrast(colour, background), ink.minimum)
                    << name << ": " << ink.what << " " << colour.name(QColor::HexArgb).toStdString() << " on "
                    << paperName(paper) << " " << background.name().toStdString();
            }
        }
    }
}

// Disabled text fades towards its paper, so it reads as disabled, and is drawn flat: Fusion's
// etched copy of disabled menu text, in the disabled light colour, must not show.
TEST_F(AppearanceContrast, DisabledTextFadesAndIsNotEmbossed)
{
    // Each text role with the paper role it is drawn on.
    const struct
    {
        QPalette::ColorRole ink, paper;
    } pairs[] = {{QPalette::WindowText, QPalette::Window},
                 {QPalette::Text, QPalette::Base},
                 {QPalette::ButtonText, QPalette::Button}};
    // System is left out, since its disabled colours are the desktop's own.
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        const Look look = lookOf(appearance);
        const char *name = look.dark ? "Dark" : "Light";
        const QPalette &p = look.app;
        for (const auto &pair : pairs) {
            const QColor paper = p.color(QPalette::Disabled, pair.paper);
            // Disabled text must have less than half the contrast of active text, each measured on
            // the paper of its own state: with 12:1 when active, it has to stay below 6:1.
            EXPECT_LT(contrast(p.color(QPalette::Disabled, pair.ink), paper),
                      contrast(p.color(QPalette::Active, pair.ink), p.color(QPalette::Active, pair.paper)) /
                          2)
                << name << ": role " << int(pair.ink);
        }
        // Menus have their own paper, a shade lighter than the field, so the etched copy is tested
        // against that.
        const QColor menu = paperColour(Paper::menu, look);
        // Laid over the menu, the light colour must leave it exactly unchanged, as a fully
        // transparent colour does; even a faint tint would show as a second copy of the text.
        EXPECT_EQ(over(p.color(QPalette::Disabled, QPalette::Light), menu), menu.rgb())
            << name << ": the disabled light colour shows on a menu as an embossed copy";
    }
}

} // namespace
