#pragma once

// Readable failure messages for the Qt and document types the format tests compare.

#include "formats/gpxdocument.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << '"' << b.toStdString() << '"';
}
QT_END_NAMESPACE

namespace fq {
void PrintTo(const GPXExtensionElement &e, std::ostream *os);
void PrintTo(const GPXDocument &d, std::ostream *os);

// Terse construction of kept extension elements for expected documents.
GPXExtensionElement element(std::optional<QString> namespaceURI, const QString &localName,
                            std::optional<QString> text = std::nullopt,
                            QList<GPXExtensionElement> children = {}, QMap<QString, QString> attributes = {});

QByteArray testData(const char *name);
} // namespace fq
