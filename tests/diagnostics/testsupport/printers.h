#pragma once

// Readable failure messages for the values the diagnostics tests compare.

#include "diagnostics/problemreport.h"

#include <QString>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace fq {
inline void PrintTo(const ProblemReport &report, std::ostream *out)
{
    *out << report.jsonData(true).toStdString();
}
} // namespace fq
