#pragma once

// SIGTERM, SIGINT and SIGHUP ask the application to quit through its one guarded path, like the
// Quit menu item, instead of ending it on the spot with unsaved changes.

#include <functional>

namespace fq {

// Installs the handlers; `requestQuit` runs on the main thread when a signal arrives.
void installQuitSignalHandlers(std::function<void()> requestQuit);

} // namespace fq
