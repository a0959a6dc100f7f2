#include "settings/appearanceapply.h"

#include "widgets/appcolors.h"
#include "widgets/appstyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace fq {

namespace {

struct SystemLook
{
    bool captured = false;
    QString styleName;
    QPalette palette;
};

SystemLook &systemLook()
{
    static SystemLook look;
    return look;
}

// What both appearances add to Fusion's palette: the links, a selection that carries white text,
// and disabled text drawn flat. Fusion embosses disabled menu text with the disabled light colour
// a pixel below and to the right; on a dark menu that copy outshone the enabled items.
void finishPalette(QPalette &palette, bool dark)
{
    palette.setColor(QPalette::Link, AppColors::link(dark));
    palette.setColor(QPalette::LinkVisited, AppColors::visitedLink(dark));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, QColor(0x1E, 0x6B, 0xC4));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
}

// The desktop's own palette, with secondary text that reads. Where the desktop names no colour
// for it, Qt makes one of the text at half strength: 3.8:1 on the shade Fusion lays inside a group
// box, too faint for the captions under the controls of Settings. That one becomes the text at
// 60 %, as the other secondary texts are drawn; a colour the desktop chose is kept.
QPalette systemPalette(QPalette palette)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        if (palette.color(group, QPalette::PlaceholderText).alpha() == 255)
            continue;
        palette.setColor(group, QPalette::PlaceholderText,
                         AppColors::withOpacity(palette.color(group, QPalette::WindowText), 0.6));
    }
    return palette;
}

QPalette lightPalette()
{
    QPalette palette = QApplication::style()->standardPalette();
    // Fusion's secondary text is black at half strength, under 4:1 on its grey window.
    palette.setColor(QPalette::PlaceholderText, QColor(0x69, 0x69, 0x69));
    // Disabled text as far from its paper as in Dark: plainly disabled, still legible.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(134, 134, 134));
    finishPalette(palette, false);
    return palette;
}

QPalette darkPalette()
{
    QPalette palette = QApplication::style()->standardPalette();
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    // The bevel shades, from the dark window rather than Fusion's light one.
    palette.setColor(QPalette::Light, QColor(72, 72, 76));
    palette.setColor(QPalette::Midlight, QColor(58, 58, 62));
    palette.setColor(QPalette::Mid, QColor(38, 38, 40));
    palette.setColor(QPalette::Dark, QColor(24, 24, 26));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    finishPalette(palette, true);
    // Disabled: text fades towards the window, fields take the window's colour, the selection
    // turns grey.
    const QColor faded(120, 120, 120);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::PlaceholderText, QPalette::Link, QPalette::LinkVisited})
        palette.setColor(QPalette::Disabled, role, faded);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 84));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(160, 160, 160));
    return palette;
}

} // namespace

void captureSystemAppearance()
{
    SystemLook &look = systemLook();
    if (look.captured || !QApplication::style())
        return;
    look.captured = true;
    look.styleName = QApplication::style()->name();
    look.palette = QApplication::palette();
}

void applyAppAppearance(AppAppearance appearance)
{
    captureSystemAppearance();
    const SystemLook &look = systemLook();
    if (appearance == AppAppearance::system) {
        if (QApplication::style()->name() != look.styleName)
            QApplication::setStyle(QStyleFactory::create(look.styleName));
        QApplication::setPalette(systemPalette(look.palette));
        return;
    }
    if (!dynamic_cast<AppStyle *>(QApplication::style()))
        QApplication::setStyle(new AppStyle);
    QApplication::setPalette(appearance == AppAppearance::dark ? darkPalette() : lightPalette());
}

} // namespace fq
