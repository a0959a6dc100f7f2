#pragma once

// The library's one model container, shared by every window and the launch duties, made on first
// use. When the store cannot be opened the failure text is kept (libraryOpenFailure) and an
// in-memory library takes its place, so the user can look around while nothing reaches the disk;
// when even that fails the application cannot run and stops with a fatal error. The library is
// the data folder's: a process that points the data folder elsewhere gets that folder's library.

#include <QString>
#include <optional>

namespace fq {

class LibraryStatus;
class ModelContainer;

ModelContainer &sharedModelContainer();
// What the window tells the user about the shared library (not opened, refused after its check,
// read-only, a failed save). Exists before the container and never opens it.
LibraryStatus &sharedLibraryStatus();
// Whether the container exists already (without making it).
bool sharedModelContainerMade();
// Saves and closes the container on the way out (its lock on the library is released).
void releaseSharedModelContainer();

// Set once when the library store could not be opened or was refused after its check (the
// error's text); never cleared.
std::optional<QString> libraryOpenFailure();
void setLibraryOpenFailure(const QString &description);

} // namespace fq
