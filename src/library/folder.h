#pragma once

#include "library/librarymodel.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace fq {

class GPXList;

// A folder of the library tree. Deleting a folder deletes its subfolders and lists (cascade).
class Folder final : public LibraryModel
{
public:
    static constexpr ModelKind staticKind = ModelKind::folder;

    // A new top-level folder with sortIndex 0, not yet inserted.
    Folder(QString name, QDateTime createdAt);

    const QString &name() const { return m_name; }
    void setName(const QString &name) { assign(m_name, name); }
    const QDateTime &createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime &createdAt) { assign(m_createdAt, createdAt); }
    qint64 sortIndex() const { return m_sortIndex; }
    void setSortIndex(qint64 sortIndex) { assign(m_sortIndex, sortIndex); }

    // The lists and folders directly inside, in the order they were added (show them in sibling
    // order, see libraryorderable.h).
    const QList<GPXList *> &lists() const { return m_lists; }
    const QList<Folder *> &subfolders() const { return m_subfolders; }
    // Absent for a top-level folder.
    Folder *parentFolder() const { return m_parentFolder; }

    // Both ends of the container relationships are set here: the list's `folder` (or the child's
    // `parentFolder`) changes with the collection, and the item leaves its previous container.
    void addList(GPXList *list);
    void removeList(GPXList *list);
    // Refuses (false) to put a folder inside itself or one of its own subfolders.
    bool addSubfolder(Folder *child);
    // The same operations seen from the child: nullptr makes it a top-level folder.
    bool setParentFolder(Folder *parent);

    // True when `folder` is this folder or lies somewhere below it.
    bool contains(const Folder *folder) const;

private:
    friend class ModelContext;
    friend class GPXList;

    QString m_name;
    QDateTime m_createdAt;
    qint64 m_sortIndex = 0;
    QList<GPXList *> m_lists;
    QList<Folder *> m_subfolders;
    Folder *m_parentFolder = nullptr;
};

} // namespace fq
