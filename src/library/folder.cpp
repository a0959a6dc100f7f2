#include "library/folder.h"

#include "library/gpxlist.h"

namespace fq {

Folder::Folder(QString name, QDateTime createdAt)
    : LibraryModel(staticKind), m_name(std::move(name)), m_createdAt(std::move(createdAt))
{
}

void Folder::addList(GPXList *list)
{
    list->setFolder(this);
}

void Folder::removeList(GPXList *list)
{
    if (list->folder() == this)
        list->setFolder(nullptr);
}

bool Folder::addSubfolder(Folder *child)
{
    return child->setParentFolder(this);
}

bool Folder::setParentFolder(Folder *parent)
{
    if (parent == m_parentFolder)
        return true;
    if (parent && contains(parent))
        return false;
    if (m_parentFolder) {
        removeFrom(m_parentFolder->m_subfolders, this);
        m_parentFolder->didChange();
    }
    m_parentFolder = parent;
    if (parent) {
        parent->m_subfolders.append(this);
        parent->didChange();
    }
    // The parent reference is stored on the child's record.
    didChange();
    return true;
}

bool Folder::contains(const Folder *folder) const
{
    for (const Folder *f = folder; f; f = f->m_parentFolder) {
        if (f == this)
            return true;
    }
    return false;
}

} // namespace fq
