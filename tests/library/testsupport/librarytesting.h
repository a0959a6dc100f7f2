#pragma once

#include "library/librarystore.h"
#include "library/modelcontainer.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace fq::testing {

// A library folder, a legacy store location and bookkeeping settings, all in a temporary folder
// that goes away with the object.
class TempLibrary
{
public:
    TempLibrary();

    LibraryStore store() const;
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QSettings &settings() { return *m_settings; }

    // A fresh store file at `relative` with the given content made by `fill`.
    template <class Fill> void makeStore(const QString &relative, Fill fill)
    {
        LibraryStoreError error;
        auto container = ModelContainer::open(path(relative), &error);
        fill(container->mainContext());
        container->mainContext().save();
    }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<QSettings> m_settings;
};

// An in-memory container whose main context does not save by itself.
std::unique_ptr<ModelContainer> makeMemoryContainer();

} // namespace fq::testing
