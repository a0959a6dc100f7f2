#pragma once
// Stand-in identity types until the library's own land.
#include <QList>
#include <QMetaType>
#include <QString>
namespace fq {
using ObjectId = quint64;
struct PersistentIdentifier
{
    QString json;
    friend bool operator==(const PersistentIdentifier &, const PersistentIdentifier &) = default;
};
} // namespace fq
Q_DECLARE_METATYPE(fq::PersistentIdentifier)
