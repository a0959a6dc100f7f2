#include "app/sharedmodelcontainer.h"

#include "app/appinfo.h"
#include "library/librarylog.h"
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
        qCCritical(lcLibrary, "Library failed to open: %s", qUtf8Printable(error.message));
        container = makeInMemoryLibraryContainer();
        if (!container)
            qFatal("The library's persistent object store is unavailable: %s", qUtf8Printable(error.message));
    } else {
        container->mainContext().setAutosaveEnabled(true);
    }
    return *container;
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
    if (container && !container->isInMemory())
        container->mainContext().save();
    container.reset();
    released = true;
}

} // namespace fq
