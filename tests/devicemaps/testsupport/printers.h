/*
 * GoogleTest picks these overloads by argument type and prints quoted text; byte arrays longer
 * than 200 bytes end in "…".
 */
#pragma once

// Readable failure messages for Qt strings.

#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.left(200).toStdString() << (bytes.size() > 200 ? "…" : "") << '"';
}
