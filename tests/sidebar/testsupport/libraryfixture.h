#pragma once

#include "state/libraryitem.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace fq::test {

// An in-memory library with small builders for the tree shapes the sidebar tests need.
class LibraryFixture : public ::testing::Test
{
protected:
    LibraryFixture();

    ModelContext &context() { return m_container->mainContext(); }
    ModelContainer &container() { return *m_container; }

    Folder *folder(const QString &name, Folder *parent = nullptr, qint64 sortIndex = 0);
    GPXList *list(const QString &name, Folder *folder = nullptr, qint64 sortIndex = 0);
    Waypoint *waypoint(const QString &name, GPXList *list = nullptr, qint64 sortIndex = 0,
                       double latitude = 47, double longitude = 8);
    Track *track(const QString &name, GPXList *list = nullptr, qint64 sortIndex = 0);
    Route *route(const QString &name, GPXList *list = nullptr, qint64 sortIndex = 0);

    QList<LibraryItem> items();

private:
    std::unique_ptr<ModelContainer> m_container;
};

// Names, for comparing orders at a glance.
QStringList namesOf(const QList<LibraryItem> &items);
template <class T> QStringList namesOf(const QList<T *> &models)
{
    QStringList names;
    for (const T *model : models)
        names.append(model->name());
    return names;
}

} // namespace fq::test
