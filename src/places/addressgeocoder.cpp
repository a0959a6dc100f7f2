/*
 * Builds the query texts for addresses and street crossings, reads a crossing query back into its
 * parts, and quotes text for Overpass. The functions keep no state. intersectionQueryText and
 * parseIntersectionQuery are a pair: both rely on the separators " & " and ", ", so a change to
 * one needs the same change in the other.
 */
#include "places/addressgeocoder.h"

#include <QStringList>

namespace fq {

namespace {

// Blanks and tabs only: a line break typed into a field is the user's and stays.
QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString addressQueryText(const QString &street, const QString &city, const QString &postcode,
                         const QString &country)
{
    // Trimming comes after the join, so a blank postal code leaves no stray space: " " and "Bonn"
    // join to "  Bonn" and end as "Bonn".
    QString place = postcode;
    if (!city.isEmpty())
        place = place.isEmpty() ? city : place + QLatin1Char(' ') + city;
    QStringList parts;
    for (const QString &part : {street, place, country}) {
        const QString trimmed = trimBlanks(part);
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(QStringLiteral(", "));
}

std::optional<QString> intersectionQueryText(const QString &streetA, const QString &streetB,
                                             const QString &city)
{
    const QString a = trimBlanks(streetA);
    const QString b = trimBlanks(streetB);
    const QString c = trimBlanks(city);
    if (a.isEmpty() || b.isEmpty())
        return std::nullopt;
    QString text = a + QStringLiteral(" & ") + b;
    if (!c.isEmpty())
        text += QStringLiteral(", ") + c;
    return text;
}

std::optional<IntersectionQuery> parseIntersectionQuery(const QString &query)
{
    // The first " & " splits the text, and the comma is sought only after it: "A & B, C, D" gives
    // the streets "A" and "B" and the city "C, D". The 3 and 2 below are the lengths of the two
    // separators.
    const qsizetype amp = query.indexOf(QStringLiteral(" & "));
    if (amp < 0)
        return std::nullopt;
    IntersectionQuery parsed;
    parsed.streetA = trimBlanks(query.left(amp));
    QString rest = query.mid(amp + 3);
    if (const qsizetype comma = rest.indexOf(QStringLiteral(", ")); comma >= 0) {
        parsed.city = trimBlanks(rest.mid(comma + 2));
        rest = rest.left(comma);
    }
    parsed.streetB = trimBlanks(rest);
    if (parsed.streetA.isEmpty() || parsed.streetB.isEmpty())
        return std::nullopt;
    return parsed;
}

QString overpassStringLiteral(const QString &text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    // One pass over the source text, so a backslash added for a quote is not escaped a second
    // time.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            quoted += QStringLiteral("\\\\");
            break;
        case '"':
            quoted += QStringLiteral("\\\"");
            break;
        case '\n':
            quoted += QStringLiteral("\\n");
            break;
        case '\t':
            quoted += QStringLiteral("\\t");
            break;
        default:
            // Other control characters have no business in a street name.
            quoted += c.category() == QChar::Other_Control ? QChar(u' ') : c;
        }
    }
    quoted += QLatin1Char('"');
    return quoted;
}

} // namespace fq
