#include "app/sharedmodelcontainer.h"

#include "app/appinfo.h"
#include "library/librarylog.h"
#include "library/librarystatus.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"

#include <QMutex>
#include <memory>

namespace fq {

namespace {
QMutex &containerLock()
{
    static QMutex lock;
    return lock;
}
std::unique_ptr<ModelContainer> &containerSlot()
{
    static std::unique_ptr<ModelContainer> container;
    return container;
}
bool released = false;
} // namespace

ModelContainer &sharedModelContainer()
{
    QMutexLocker lock(&containerLock());
    std::unique_ptr<ModelContainer> &container = containerSlot();
    if (container)
        return *container;
    Q_ASSERT_X(!released, "sharedModelContainer", "used after the container was released");

    const QString build = appinfo::build().isEmpty() ? QStringLiteral("0") : appinfo::build();
    LibraryStoreError error;
    container = LibraryStore().openContainer(build, &error);
    if (!container) {
        setLibraryOpenFailure(error.message);
        sharedLibraryStatus().setOpenFailure(error.message);
        qCCritical(lcLibrary, "Library failed to open: %s", qUtf8Printable(error.message));
        container = makeInMemoryLibraryContainer();
        if (!container)
            qFatal("The library's persistent object store is unavailable: %s", qUtf8Printable(error.message));
    } else {
        container->mainContext().setAutosaveEnabled(true);
        // A store refused by its check stands where the in-memory library would: nothing is saved.
        QObject::connect(&container->mainContext(), &ModelContext::storeRefused, &container->mainContext(),
                         [c = container.get()](const QString &reason) {
                             if (!c->isReadOnly()) {
                                 setLibraryOpenFailure(reason);
                                 qCCritical(lcLibrary, "Library refused after its check: %s",
                                            qUtf8Printable(reason));
                             }
                         });
    }
    sharedLibraryStatus().watch(container.get());
    return *container;
}

LibraryStatus &sharedLibraryStatus()
{
    // Never destroyed: windows and the quit flow may ask it until the very end.
    static auto *status = new LibraryStatus;
    return *status;
}

bool sharedModelContainerMade()
{
    QMutexLocker lock(&containerLock());
    return bool(containerSlot());
}

void releaseSharedModelContainer()
{
    QMutexLocker lock(&containerLock());
    std::unique_ptr<ModelContainer> &container = containerSlot();
    sharedLibraryStatus().watch(nullptr);
    if (container && !container->isInMemory())
        container->mainContext().save();
    container.reset();
    released = true;
}

} // namespace fq
