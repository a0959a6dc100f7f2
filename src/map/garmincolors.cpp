#include "map/garmincolors.h"

#include "map/overlayrenderer.h"

#include <QHash>

namespace fq {

QColor garminDisplayColor(const std::optional<QString> &name)
{
    static const QHash<QString, QColor> colors = {
        {QStringLiteral("Red"), systemcolor::red()},
        {QStringLiteral("DarkRed"), QColor::fromRgbF(0.55f, 0, 0, 1)},
        {QStringLiteral("Green"), systemcolor::green()},
        {QStringLiteral("LightGreen"), QColor::fromRgbF(0.56f, 0.93f, 0.56f, 1)},
        {QStringLiteral("DarkGreen"), QColor::fromRgbF(0, 0.4f, 0, 1)},
        {QStringLiteral("Blue"), systemcolor::blue()},
        {QStringLiteral("DarkBlue"), QColor::fromRgbF(0, 0, 0.55f, 1)},
        {QStringLiteral("Yellow"), systemcolor::yellow()},
        {QStringLiteral("DarkYellow"), QColor::fromRgbF(0.6f, 0.6f, 0, 1)},
        {QStringLiteral("Cyan"), QColor(Qt::cyan)},
        {QStringLiteral("DarkCyan"), QColor::fromRgbF(0, 0.55f, 0.55f, 1)},
        {QStringLiteral("Magenta"), QColor::fromRgbF(1, 0, 1, 1)},
        {QStringLiteral("DarkMagenta"), QColor::fromRgbF(0.55f, 0, 0.55f, 1)},
        {QStringLiteral("Orange"), systemcolor::orange()},
        {QStringLiteral("DarkOrange"), QColor::fromRgbF(0.8f, 0.4f, 0, 1)},
        {QStringLiteral("White"), QColor(Qt::white)},
        {QStringLiteral("LightGray"), QColor(Qt::lightGray)},
        {QStringLiteral("DarkGray"), QColor(Qt::darkGray)},
        {QStringLiteral("Black"), QColor(Qt::black)},
        {QStringLiteral("Transparent"), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.35f)},
    };
    if (!name)
        return systemcolor::blue();
    return colors.value(*name, systemcolor::blue());
}

} // namespace fq
