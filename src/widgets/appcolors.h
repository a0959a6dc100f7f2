#pragma once

// The application's named colours and text styles, shared by the map, the panels and the library
// rows. The paper colours follow the palette: a light and a dark value each.

#include <QColor>
#include <QFont>
#include <QPalette>

#include <functional>
#include <initializer_list>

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
// Text and symbols drawn on a "Lime" fill (a chosen row, a default button): black, the one ink
// that reads on the bright accent in both appearances, even where it is laid at half strength
// over the dark paper of an inactive window.
QColor onLime();
// "Lime" as text and small symbols on the paper of the side columns and sheets: the accent itself
// when dark, a deeper shade of it when light, where the bright one would hardly read.
QColor limeText();
QColor limeText(bool dark);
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
// The inks that carry meaning, each deep enough on the light papers and bright enough on the dark
// ones to read at 4.5:1 on the window, the fields, "Paper" and "Paper2" of its appearance.
// Red: error lines and destructive actions.
QColor errorText(bool dark);
QColor errorText();
// Green: a good outcome (a key that works).
QColor successText(bool dark);
// Orange: a warning that lets the user go on.
QColor warningText(bool dark);
// Links, not yet followed and followed.
QColor link(bool dark);
QColor visitedLink(bool dark);
// The ring of check boxes and radio buttons: 3:1 against the window around it and the field
// inside it, so an empty box is still seen.
QColor controlOutline(bool dark);
// The kind symbols of the library rows: a waypoint's pin orange, a track's and a route's blue,
// each 3:1 on "Paper2". The orange deepens on light paper, where the desktop's orange would fade.
QColor waypointSymbol(bool dark);
QColor lineSymbol(bool dark);
// `colour` with its alpha replaced by `opacity` (0 … 1).
QColor withOpacity(QColor colour, double opacity);

// Makes "Lime" the tint of `window` in every appearance: its selections, default buttons and focus
// marks, with `onLime` text on them, and those of every dialog opened over it (whose parent is
// the window or lies inside it). Menus and other pop-ups keep the desktop's colours.
void tintWindow(QWidget *window);

// A colour a widget sets on itself stays as set when the appearance changes, while everything it
// inherits follows: a light paper behind text that has turned white. These keep such colours in
// step, so switching the appearance repaints every open view at once.

// The palette `widget` takes from its surroundings (its parent's, or the application's for a
// window), whatever it set on itself.
QPalette inheritedPalette(const QWidget *widget);
// Calls `restyle` now and again whenever `widget`'s palette changes, which it does at once when
// the appearance is switched.
void followPalette(QWidget *widget, std::function<void()> restyle);
// Sets `roles` of `widget`'s palette to `colour(dark)` now and on every appearance change; `dark`
// says whether the widget's surroundings are dark.
void keepColours(QWidget *widget, std::initializer_list<QPalette::ColorRole> roles,
                 std::function<QColor(bool dark)> colour);
// The secondary text: the surroundings' text colour at `opacity`, kept so.
void keepSecondaryText(QWidget *widget, double opacity = 0.6);
} // namespace AppColors

// Text styles derived from the application font, so they follow the desktop's size.
namespace AppFonts {
enum class Role { caption, footnote, subheadline, callout, body, headline, title3, title2, title };
QFont font(Role role);
// Caption and friends by name.
inline QFont caption() { return font(Role::caption); }
inline QFont subheadline() { return font(Role::subheadline); }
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
