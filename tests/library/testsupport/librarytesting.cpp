#include "library/testsupport/librarytesting.h"

namespace fq::testing {

TempLibrary::TempLibrary()
    : m_settings(std::make_shared<QSettings>(m_dir.filePath("settings.ini"), QSettings::IniFormat))
{
}

LibraryStore TempLibrary::store() const
{
    return LibraryStore(m_dir.filePath("com.fernquarry.app"), m_dir.filePath("default.store"), m_settings);
}

std::unique_ptr<ModelContainer> makeMemoryContainer()
{
    LibraryStoreError error;
    auto container = ModelContainer::open(":memory:", &error);
    container->loadMainContext(&error);
    return container;
}

} // namespace fq::testing
