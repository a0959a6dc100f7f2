#pragma once

// The style of the Light and Dark appearances: Fusion, with the rings of check boxes, radio
// buttons and text fields drawn in the outline colour of the appearance. Fusion darkens the
// window colour for them, which all but vanishes on a dark window and stays faint on a light one.

#include <QProxyStyle>

namespace fq {

class AppStyle : public QProxyStyle
{
public:
    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};

} // namespace fq
