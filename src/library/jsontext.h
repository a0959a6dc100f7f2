#pragma once

// Small helpers for writing JSON by hand where the exact key order and number form matter. Numbers
// are written in the shortest form that reads back to the same double, never in the user's locale.

#include <QByteArray>
#include <QString>

namespace fq::jsontext {

void appendString(QByteArray &out, const QString &text);
// False (and nothing appended) for NaN or an infinity, which JSON cannot hold.
bool appendNumber(QByteArray &out, double value);

} // namespace fq::jsontext
