/*
 * Gives each map tool its stored name, shortcut, hint and symbol. Name and shortcut come from
 * arrays indexed by the enum's number, hint and symbol from switches. The hints build their key
 * names from the real shortcut and modifier, so the text follows the platform's way of writing
 * keys.
 */
#include "state/maptool.h"

#include <QCoreApplication>
#include <QKeySequence>

namespace fq {

namespace {
// The order must match the MapTool enumerators, because the enum value is the index; a tool added
// or moved there needs the same change here.
const char *const mapToolNames[] = {"hand", "zoom", "selector", "waypoint", "route", "track", "measure"};

// A modifier key as the platform writes it ("Alt", "Meta"), without the trailing "+".
QString modifierName(Qt::KeyboardModifier modifier)
{
    // Qt writes a whole key combination, so a letter is added and then cut off: "Alt+A" becomes
    // "Alt+", then "Alt". Where the platform's text has no plus sign, only the letter goes.
    QString text = QKeySequence(QKeyCombination(modifier, Qt::Key_A)).toString(QKeySequence::NativeText);
    text.chop(1); // "A"
    if (text.endsWith(QLatin1Char('+')))
        text.chop(1);
    return text;
}
} // namespace

QString mapToolRawValue(MapTool tool)
{
    return QString::fromLatin1(mapToolNames[int(tool)]);
}

std::optional<MapTool> mapToolFromRawValue(const QString &text)
{
    for (MapTool tool : allMapTools()) {
        if (text == QLatin1String(mapToolNames[int(tool)]))
            return tool;
    }
    return std::nullopt;
}

QKeySequence mapToolShortcut(MapTool tool)
{
    // Also indexed by the enum value, so the letters follow the enumerators: route is number 4 and
    // gets R.
    static constexpr Qt::Key letters[] = {Qt::Key_H, Qt::Key_Z, Qt::Key_S, Qt::Key_W,
                                          Qt::Key_R, Qt::Key_T, Qt::Key_M};
    return QKeySequence(QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, letters[int(tool)]));
}

std::optional<QString> mapToolHint(MapTool tool)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("fq::MapTool", text); };
    switch (tool) {
    case MapTool::hand:
        return std::nullopt;
    case MapTool::zoom: {
        // The hand tool's own shortcut, as the Tools menu shows it.
        const QString hand = mapToolShortcut(MapTool::hand).toString(QKeySequence::NativeText);
        // The key text is filled in after translation, so a translation has to keep %1 but may
        // place it anywhere.
        return tr("Drag a box to zoom in. %1 goes back to the Hand tool.").arg(hand);
    }
    case MapTool::selector:
        return tr("Click an item on the map to select it.");
    case MapTool::waypoint:
        return tr("Click the map to add a waypoint. Double-click it in the sidebar to rename it.");
    case MapTool::route:
        return tr("Click to add points · Click a waypoint to route to it · %1-click for a straight line · "
                  "Click Done when finished")
            .arg(modifierName(Qt::AltModifier));
    case MapTool::track:
        return tr("Click to draw a track. Each click adds a point.");
    case MapTool::measure:
        return tr("Click points to measure. Esc clears them.");
    }
    // Reached only for a value outside the enum, which then has no hint, just like the hand tool.
    return std::nullopt;
}

QString mapToolSymbol(MapTool tool)
{
    switch (tool) {
    case MapTool::hand:
        return QStringLiteral("hand.raised");
    case MapTool::zoom:
        return QStringLiteral("plus.magnifyingglass");
    case MapTool::selector:
        return QStringLiteral("cursorarrow");
    case MapTool::waypoint:
        return QStringLiteral("mappin.and.ellipse");
    case MapTool::route:
        return QStringLiteral("point.topleft.down.to.point.bottomright.curvepath");
    case MapTool::track:
        return QStringLiteral("scribble.variable");
    case MapTool::measure:
        return QStringLiteral("ruler");
    }
    return QStringLiteral("hand.raised");
}

} // namespace fq
