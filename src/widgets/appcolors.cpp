#include "widgets/appcolors.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>

#include <algorithm>

namespace fq {

bool AppColors::isDark(const QPalette &palette)
{
    // Judged by the text: panels set their own window colour, while the text colour still comes
    // from the desktop's scheme.
    return palette.color(QPalette::WindowText).lightness() > 128;
}

bool AppColors::isDark()
{
    return isDark(QGuiApplication::palette());
}

QColor AppColors::lime()
{
    return QColor(0x9A, 0xCD, 0x32);
}

QColor AppColors::paper2(bool dark)
{
    return dark ? QColor(0x24, 0x23, 0x20) : QColor(0xF4, 0xF1, 0xEA);
}

QColor AppColors::paper2()
{
    return paper2(isDark());
}

QColor AppColors::paper(bool dark)
{
    return dark ? QColor(0x2F, 0x2E, 0x2A) : QColor(0xFB, 0xFA, 0xF6);
}

QColor AppColors::paper()
{
    return paper(isDark());
}

QColor AppColors::rule(bool dark)
{
    return dark ? QColor(0x4A, 0x48, 0x42) : QColor(0xD8, 0xD3, 0xC7);
}

QColor AppColors::rule()
{
    return rule(isDark());
}

QColor AppColors::muted(bool dark)
{
    return dark ? QColor(0x9C, 0xA3, 0x98) : QColor(0x7D, 0x86, 0x7A);
}

QColor AppColors::muted()
{
    return muted(isDark());
}

QColor AppColors::withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

QFont AppFonts::font(Role role)
{
    // Sizes relative to a 13 pt body text, as desktop text styles usually step.
    QFont font = QGuiApplication::font();
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    double scale = 1.0;
    bool bold = false;
    switch (role) {
    case Role::caption: scale = 10.0 / 13.0; break;
    case Role::footnote: scale = 10.5 / 13.0; break;
    case Role::callout: scale = 12.0 / 13.0; break;
    case Role::body: break;
    case Role::headline: bold = true; break;
    case Role::title3: scale = 15.0 / 13.0; break;
    case Role::title2: scale = 17.0 / 13.0; break;
    case Role::title: scale = 22.0 / 13.0; break;
    }
    font.setPointSizeF(std::max(6.0, body * scale));
    font.setBold(bold);
    return font;
}

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *secondaryCaptionLabel(const QString &text, QWidget *parent)
{
    return secondaryLabel(text, AppFonts::caption(), parent);
}

} // namespace fq
