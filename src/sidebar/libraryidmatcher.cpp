#include "sidebar/libraryidmatcher.h"

namespace fq {

std::optional<LibraryItem> LibraryIDMatcher::item(const PersistentIdentifier &id)
{
    for (const LibraryItem &candidate : m_library) {
        if (candidate.model()->persistentIdentifier() == id)
            return candidate;
    }
    if (!id.isValid())
        return std::nullopt;
    if (!m_byKey) {
        QHash<QByteArray, LibraryItem> byKey;
        byKey.reserve(m_library.size());
        for (const LibraryItem &candidate : m_library) {
            const PersistentIdentifier candidateId = candidate.model()->persistentIdentifier();
            // The first item with a key keeps it (a model listed under two lists stands twice).
            if (candidateId.isValid() && !byKey.contains(candidateId.toJson()))
                byKey.insert(candidateId.toJson(), candidate);
        }
        m_byKey = std::move(byKey);
    }
    const auto it = m_byKey->constFind(id.toJson());
    if (it == m_byKey->cend())
        return std::nullopt;
    return *it;
}

} // namespace fq
