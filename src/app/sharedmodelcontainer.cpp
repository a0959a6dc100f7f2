#include "app/sharedmodelcontainer.h"

#include "app/appinfo.h"
#include "library/librarylog.h"
#include "library/librarystatus.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "platform/perfolder.h"

#include <QMutex>
#include <memory>

namespace fq {

namespace {

// The library of one data folder: its container, what the window tells about it, and why it
// could not be opened.
struct SharedLibrary
{
    std::unique_ptr<ModelContainer> container;
    // Never destroyed: windows and the quit flow may ask it until the very end.
    LibraryStatus *status = new LibraryStatus;
    std::optional<QString> openFailure;
    bool released = false;
};

QMutex &containerLock()
{
    static QMutex lock;
    return lock;
}

// The library of the data folder in force (the folder LibraryStore() opens).
SharedLibrary &currentLibrary()
{
    static auto *libraries = new PerFolder<SharedLibrary>;
    return libraries->at(LibraryStore().folder, [] { return new SharedLibrary; });
}

// Apart from the container's lock: a refusal may be told while the container is being saved.
QMutex &failureLock()
{
    static QMutex lock;
    return lock;
}

void setOpenFailure(SharedLibrary &library, const QString &description)
{
    QMutexLocker lock(&failureLock());
    if (!library.openFailure)
        library.openFailure = description;
}

} // namespace

ModelContainer &sharedModelContainer()
{
    QMutexLocker lock(&containerLock());
    SharedLibrary &library = currentLibrary();
    std::unique_ptr<ModelContainer> &container = library.container;
    if (container)
        return *container;
    Q_ASSERT_X(!library.released, "sharedModelContainer", "used after the container was released");

    const QString build = appinfo::build().isEmpty() ? QStringLiteral("0") : appinfo::build();
    LibraryStoreError error;
    container = LibraryStore().openContainer(build, &error);
    if (!container) {
        setOpenFailure(library, error.message);
        library.status->setOpenFailure(error);
        qCCritical(lcLibrary, "Library failed to open: %s", qUtf8Printable(error.message));
        container = makeInMemoryLibraryContainer();
        if (!container)
            qFatal("The library's persistent object store is unavailable: %s", qUtf8Printable(error.message));
    } else {
        container->mainContext().setAutosaveEnabled(true);
        // A store refused by its check stands where the in-memory library would: nothing is saved.
        QObject::connect(&container->mainContext(), &ModelContext::storeRefused, &container->mainContext(),
                         [c = container.get(), &library](const QString &reason) {
                             if (!c->isReadOnly()) {
                                 setOpenFailure(library, reason);
                                 qCCritical(lcLibrary, "Library refused after its check: %s",
                                            qUtf8Printable(reason));
                             }
                         });
    }
    library.status->watch(container.get());
    return *container;
}

LibraryStatus &sharedLibraryStatus()
{
    // Without the container's lock: the status tells its watchers while the container opens.
    return *currentLibrary().status;
}

bool sharedModelContainerMade()
{
    QMutexLocker lock(&containerLock());
    return bool(currentLibrary().container);
}

void releaseSharedModelContainer()
{
    QMutexLocker lock(&containerLock());
    SharedLibrary &library = currentLibrary();
    library.status->watch(nullptr);
    if (library.container && !library.container->isInMemory())
        library.container->mainContext().save();
    library.container.reset();
    library.released = true;
}

std::optional<QString> libraryOpenFailure()
{
    SharedLibrary &library = currentLibrary();
    QMutexLocker lock(&failureLock());
    return library.openFailure;
}

void setLibraryOpenFailure(const QString &description)
{
    setOpenFailure(currentLibrary(), description);
}

} // namespace fq
