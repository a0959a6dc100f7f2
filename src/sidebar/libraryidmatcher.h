#pragma once

// Turning persistent identifiers (from drag payloads and saved selections) back into the window's
// library items.

#include "state/libraryitem.h"
#include "library/persistentidentifier.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

namespace fq {

// Made for one resolution over a fixed array of items. A direct comparison is tried first; only
// when it fails is a table keyed by the identifiers' JSON form built (once), so that an identifier
// decoded from a payload still finds its item.
class LibraryIDMatcher
{
public:
    explicit LibraryIDMatcher(QList<LibraryItem> library) : m_library(std::move(library)) {}

    std::optional<LibraryItem> item(const PersistentIdentifier &id);
    // Whether the JSON table has been built (it is built at most once).
    bool hasKeyTable() const { return m_byKey.has_value(); }

private:
    QList<LibraryItem> m_library;
    std::optional<QHash<QByteArray, LibraryItem>> m_byKey;
};

} // namespace fq
