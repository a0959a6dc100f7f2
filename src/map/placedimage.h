#pragma once

// An image placed on the view: where its top left goes (view points, on whole device pixels),
// drawn at its own pixel ratio, with an opacity.

#include <QImage>
#include <QPointF>

namespace fq {

struct PlacedImage
{
    QImage image;
    QPointF at;
    double opacity = 1;
};

} // namespace fq
