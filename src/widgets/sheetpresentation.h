#pragma once

// Window-modal sheets that a window opens by itself (at start-up, from its own show event) must
// wait until that window is on screen: a window manager stacks and focuses windows in the order
// they are mapped, so a sheet mapped before its window ends up behind it, blocking a window that
// then only looks frozen.

class QDialog;

namespace fq {

// Opens `sheet` (window-modal over its parent's window) once that window is exposed on screen,
// at once when it already is, and brings it forward with the keyboard focus. A sheet deleted
// before then is never shown.
void openSheetWhenShown(QDialog &sheet);

} // namespace fq
