#pragma once

#include "library/librarymodel.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <optional>

namespace fq {

// The lasting identity of a stored record: its model kind, its row in the store and the store it
// lives in. Unlike an ObjectId it survives a restart, so preferences and drag payloads key on it.
//
// Its JSON form is deterministic: a compact object with the keys in this order,
//   {"entity":"Waypoint","row":42,"store":"5B2F0C7E-..."}
// so equal identifiers always give byte-identical text.
struct PersistentIdentifier
{
    ModelKind kind = ModelKind::folder;
    qint64 row = 0;
    QString storeIdentifier;

    bool isValid() const { return row > 0 && !storeIdentifier.isEmpty(); }

    QByteArray toJson() const;
    static std::optional<PersistentIdentifier> fromJson(const QByteArray &json);

    friend bool operator==(const PersistentIdentifier &, const PersistentIdentifier &) = default;
};

inline size_t qHash(const PersistentIdentifier &id, size_t seed = 0)
{
    return qHashMulti(seed, int(id.kind), id.row, id.storeIdentifier);
}

} // namespace fq
