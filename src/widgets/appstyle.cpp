#include "widgets/appstyle.h"

#include "widgets/appcolors.h"

#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace fq {

namespace {

// How much Fusion darkens the window colour for the ring of `element`: a radio button's 1.5
// times, a check box's 1.4 times and lightened again 1.1 times, a text field's 1.4 times. Nothing
// else of these reads the window colour. 0 for what keeps Fusion's own look.
double ringDarkening(QStyle::PrimitiveElement element)
{
    switch (element) {
    case QStyle::PE_IndicatorRadioButton:
        return 1.5;
    case QStyle::PE_IndicatorCheckBox:
        return 1.4 / 1.1;
    case QStyle::PE_FrameLineEdit:
        return 1.4;
    default:
        return 0;
    }
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    const double factor = ringDarkening(element);
    if (factor == 0 || !option) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The window colour that Fusion darkens to the outline colour gives the ring that colour.
    const QColor outline = AppColors::controlOutline(AppColors::isDark(option->palette));
    QColor window;
    window.setHsvF(outline.hsvHueF(), outline.hsvSaturationF(),
                   std::min(1.0f, float(outline.valueF() * factor)));
    const auto drawWith = [&](auto copy) {
        copy.palette.setColor(QPalette::Window, window);
        QProxyStyle::drawPrimitive(element, &copy, painter, widget);
    };
    // The copy keeps the option's own type, which Fusion reads for a check box and a text field.
    if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option))
        drawWith(*button);
    else if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option))
        drawWith(*frame);
    else
        drawWith(*option);
}

} // namespace fq
