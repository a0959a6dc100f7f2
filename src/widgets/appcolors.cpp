#include "widgets/appcolors.h"

#include <QApplication>
#include <QEvent>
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

QColor AppColors::onLime()
{
    return QColor(0, 0, 0);
}

QColor AppColors::limeText(bool dark)
{
    return dark ? lime() : QColor(0x46, 0x75, 0x00);
}

QColor AppColors::limeText()
{
    return limeText(isDark());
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
    return dark ? QColor(0x9C, 0xA3, 0x98) : QColor(0x5F, 0x68, 0x5C);
}

QColor AppColors::muted()
{
    return muted(isDark());
}

QColor AppColors::errorText(bool dark)
{
    return dark ? QColor(0xFF, 0x69, 0x61) : QColor(0xD7, 0x00, 0x15);
}

QColor AppColors::errorText()
{
    return errorText(isDark());
}

QColor AppColors::successText(bool dark)
{
    return dark ? QColor(0x4C, 0xD9, 0x64) : QColor(0x1E, 0x7B, 0x34);
}

QColor AppColors::warningText(bool dark)
{
    return dark ? QColor(0xFF, 0xB3, 0x40) : QColor(0xA3, 0x52, 0x00);
}

QColor AppColors::link(bool dark)
{
    return dark ? QColor(0x5A, 0xA9, 0xFF) : QColor(0x0A, 0x5B, 0xC4);
}

QColor AppColors::visitedLink(bool dark)
{
    return dark ? QColor(0xC4, 0x9B, 0xFF) : QColor(0x7A, 0x3D, 0xB8);
}

QColor AppColors::controlOutline(bool dark)
{
    return dark ? QColor(0x8E, 0x8E, 0x93) : QColor(0x76, 0x76, 0x76);
}

QColor AppColors::waypointSymbol(bool dark)
{
    return dark ? QColor(0xF0, 0x8A, 0x24) : QColor(0xC2, 0x5E, 0x00);
}

QColor AppColors::lineSymbol(bool)
{
    return QColor(0x2F, 0x7B, 0xE8);
}

QColor AppColors::withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

QPalette AppColors::inheritedPalette(const QWidget *widget)
{
    const QWidget *parent = widget->isWindow() ? nullptr : widget->parentWidget();
    return parent ? parent->palette() : QApplication::palette(widget);
}

namespace {

// Restyles its widget after each palette change. A change made while restyling comes back as one
// more palette change, which finds nothing left to change.
class PaletteFollower : public QObject
{
public:
    PaletteFollower(QWidget *widget, std::function<void()> restyle)
        : QObject(widget), m_restyle(std::move(restyle))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::PaletteChange && !m_restyling) {
            m_restyling = true;
            m_restyle();
            m_restyling = false;
        }
        return false;
    }

private:
    std::function<void()> m_restyle;
    bool m_restyling = false;
};

} // namespace

namespace {

// Only these two roles are the widget's own: every other colour keeps following the appearance.
void setTint(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Highlight, AppColors::lime());
    palette.setColor(QPalette::HighlightedText, AppColors::onLime());
    widget->setPalette(palette);
}

// A palette passes from a widget to its children, but neither to the dialogs opened over its
// window nor to a widget under a style sheet (which starts from the application's palette). This
// gives both the tint: a dialog as it is readied for its first showing, a widget under a style
// sheet then and whenever its sheet is set again.
class WindowTint : public QObject
{
public:
    explicit WindowTint(QWidget *window) : QObject(window), m_window(window)
    {
        setTint(window);
        // What the window holds already may have been readied before.
        for (QWidget *widget : window->findChildren<QWidget *>())
            tintIfWanted(widget);
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Polish && type != QEvent::StyleChange) || !watched->isWidgetType())
            return false;
        tintIfWanted(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void tintIfWanted(QWidget *widget)
    {
        const bool wanted = widget->isWindow() ? widget != m_window && opensOver(widget)
                                               : widget->testAttribute(Qt::WA_StyleSheet) && isTinted(widget->window());
        // A selection colour the widget was given on purpose stays.
        if (wanted && !widget->palette().isBrushSet(QPalette::Active, QPalette::Highlight))
            setTint(widget);
    }

    bool isTinted(const QWidget *window) const { return window == m_window || opensOver(window); }

    bool opensOver(const QWidget *widget) const
    {
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet)
            return false;
        for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
            if (parent == m_window)
                return true;
        }
        return false;
    }

    QWidget *m_window;
};

} // namespace

void AppColors::tintWindow(QWidget *window)
{
    new WindowTint(window);
}

void AppColors::followPalette(QWidget *widget, std::function<void()> restyle)
{
    restyle();
    new PaletteFollower(widget, std::move(restyle));
}

void AppColors::keepColours(QWidget *widget, std::initializer_list<QPalette::ColorRole> roles,
                            std::function<QColor(bool dark)> colour)
{
    followPalette(widget, [widget, roleList = QList<QPalette::ColorRole>(roles), colour = std::move(colour)] {
        const QColor value = colour(isDark(inheritedPalette(widget)));
        QPalette palette = widget->palette();
        for (QPalette::ColorRole role : roleList)
            palette.setColor(role, value);
        widget->setPalette(palette);
    });
}

void AppColors::keepSecondaryText(QWidget *widget, double opacity)
{
    followPalette(widget, [widget, opacity] {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText,
                         withOpacity(inheritedPalette(widget).color(QPalette::WindowText), opacity));
        widget->setPalette(palette);
    });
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
    case Role::subheadline: scale = 11.0 / 13.0; break;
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
