#include "sidebar/libraryexpansion.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarylog.h"
#include "library/modelcontext.h"
#include "sidebar/librarywalk.h"

#include <QVariantMap>

namespace fq {

namespace {

QHash<QString, bool> readState(const QVariant &stored)
{
    QHash<QString, bool> state;
    if (stored.metaType().id() != QMetaType::QVariantMap)
        return state;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().metaType().id() != QMetaType::Bool)
            return {};
        state.insert(it.key(), it.value().toBool());
    }
    return state;
}

} // namespace

LibraryExpansion::LibraryExpansion(std::shared_ptr<QSettings> defaults, QObject *parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_state(readState(m_defaults->value(preferenceKey())))
{
}

LibraryExpansion &LibraryExpansion::shared()
{
    // Created on first use, after main() has named the organisation and application.
    static LibraryExpansion instance(std::make_shared<QSettings>());
    return instance;
}

QString LibraryExpansion::key(const PersistentIdentifier &id)
{
    // Rows ask for their key every time they are drawn; the cache keeps that to one lookup.
    // Main thread only, like every row.
    static QHash<PersistentIdentifier, QString> cache;
    if (const auto it = cache.constFind(id); it != cache.cend())
        return *it;
    // An identifier without a store cannot be told apart from another run's; it gets a key that
    // only holds for this run.
    const QString key =
        id.isValid() ? QString::fromLatin1(id.toJson().toBase64()) : QString::number(qHash(id));
    cache.insert(id, key);
    return key;
}

void LibraryExpansion::setState(const QHash<QString, bool> &state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void LibraryExpansion::setExpanded(const QString &key, bool expanded)
{
    m_state.insert(key, expanded);
    Q_EMIT stateChanged();
    write();
}

void LibraryExpansion::reveal(const GPXList *list)
{
    if (!list)
        return;
    setExpanded(key(list->persistentIdentifier()), true);
    for (const Folder *folder : librarywalk::folderChain(list->folder()))
        setExpanded(key(folder->persistentIdentifier()), true);
}

void LibraryExpansion::collapse(const QStringList &keys)
{
    for (const QString &key : keys) {
        m_state.insert(key, false);
        Q_EMIT stateChanged();
    }
    write();
}

void LibraryExpansion::write()
{
    QVariantMap map;
    for (auto it = m_state.cbegin(); it != m_state.cend(); ++it)
        map.insert(it.key(), it.value());
    m_defaults->setValue(preferenceKey(), map);
}

int linkListsToFolders(ModelContext &context)
{
    int linked = 0;
    for (Folder *folder : context.fetch<Folder>()) {
        // Copied: linking changes the folder's own collection.
        const QList<GPXList *> lists = folder->lists();
        for (GPXList *list : lists) {
            if (!list->folder()) {
                list->setFolder(folder);
                ++linked;
            }
        }
    }
    if (linked > 0) {
        context.save();
        qCInfo(lcLibrary, "Linked %d list(s) to the folder that contains them", linked);
    }
    return linked;
}

} // namespace fq
