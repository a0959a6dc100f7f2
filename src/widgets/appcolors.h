#pragma once

// The application's named colours and text styles, shared by the map, the panels and the library
// rows. The paper colours follow the palette: a light and a dark value each.

#include <QColor>
#include <QFont>
#include <QPalette>

class QLabel;
class QString;
class QWidget;

namespace fq {

// The application's named colours.
namespace AppColors {
// Whether `palette` is a dark one (its text is lighter than mid-grey).
bool isDark(const QPalette &palette);
// The application palette's answer.
bool isDark();
// "Lime", the accent: the window's tint, glass-panel highlights, capsule buttons, selected
// waypoints, find-result markers, the trip line, the measure line and the elevation chart. Bright
// enough to read on the dark glass panels and on map tiles.
QColor lime();
// "Paper2", the background of the library sidebar and the inspector: a warm off-white (a warm
// charcoal when dark) that sets the side columns apart from the map without a hard edge.
QColor paper2();
QColor paper2(bool dark);
// "Paper", the fill of every card in the inspector: a shade lighter than "Paper2".
QColor paper();
QColor paper(bool dark);
// "Rule", the hairline border of every card.
QColor rule();
QColor rule(bool dark);
// "Muted", secondary text of the statistic tiles and the folder and list symbols of the sidebar:
// quieter than the item symbols, so the containers read as structure.
QColor muted();
QColor muted(bool dark);
// `colour` with its alpha replaced by `opacity` (0 … 1).
QColor withOpacity(QColor colour, double opacity);
} // namespace AppColors

// Text styles derived from the application font, so they follow the desktop's size.
namespace AppFonts {
enum class Role { caption, footnote, callout, body, headline, title3, title2, title };
QFont font(Role role);
// Caption and friends by name.
inline QFont caption() { return font(Role::caption); }
inline QFont callout() { return font(Role::callout); }
inline QFont headline() { return font(Role::headline); }
inline QFont title3() { return font(Role::title3); }
inline QFont title2() { return font(Role::title2); }
} // namespace AppFonts

// A wrapping label in `font` and the secondary colour (the palette's placeholder text, so it
// follows a change of appearance): captions, hints and the names beside figures.
QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent);
// The same in the caption font: the hints and notes under the panels' controls.
QLabel *secondaryCaptionLabel(const QString &text, QWidget *parent);

} // namespace fq
