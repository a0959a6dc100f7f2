#pragma once

// The texts of an address and of a street crossing, and the quoting of typed names for Overpass
// queries.

#include <QString>

#include <optional>

namespace fq {

// Street, then postal code and city, then country, joined with ", " (parts trimmed of blanks and
// tabs, empty ones left out); empty when all are empty.
QString addressQueryText(const QString &street, const QString &city, const QString &postcode,
                         const QString &country);

// "A & B" or "A & B, City"; none when either street is blank.
std::optional<QString> intersectionQueryText(const QString &streetA, const QString &streetB,
                                             const QString &city);

// The two streets and the city of a crossing query ("A & B[, C]"); none for another text.
struct IntersectionQuery
{
    QString streetA;
    QString streetB;
    QString city;
};
std::optional<IntersectionQuery> parseIntersectionQuery(const QString &query);

// A typed text as an Overpass QL string literal, quotes included: backslashes and double quotes
// are escaped and line breaks and other control characters written as escapes, so the text can
// never end the string or change the query around it.
QString overpassStringLiteral(const QString &text);

} // namespace fq
