#pragma once

// Version texts of this build, and the process-wide flags of the start-up.

#include <QString>
#include <optional>

namespace fq {

namespace appinfo {
// The short version ("0.1.0") and the build number, from the build configuration.
QString version();
QString build();
// The support address shown where the user is asked to get in touch (a setting, "supportEmail").
QString supportAddress();
} // namespace appinfo

// Set once when the library store could not be opened (the error's text); never cleared.
std::optional<QString> libraryOpenFailure();
void setLibraryOpenFailure(const QString &description);

// True from the first time the main window's content came on screen.
bool mainWindowShown();
void setMainWindowShown();

} // namespace fq
