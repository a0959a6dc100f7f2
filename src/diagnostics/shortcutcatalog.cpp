/*
 * Decodes the shortcut list from JSON into sections of items and searches it. The shared catalogue
 * goes through fromResource, which hands the file's bytes to fromJson, and a failure at either
 * step comes back as an empty catalogue, not as an error. Decoding is all or nothing, so a caller
 * never gets half a list. The search and its "no match" text trim the query with the same helper,
 * so they agree on when a query is blank.
 */
#include "diagnostics/shortcutcatalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fq {

namespace {

// A required string, or an optional one (absent or null means none); false on a wrong type.
bool readString(const QJsonObject &object, const char *key, QString &out)
{
    // An absent key gives an undefined value, which is not a string, so it fails just as a wrong
    // type does.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readOptionalString(const QJsonObject &object, const char *key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // `out` stays untouched here; the callers pass members of freshly made structs, so it remains
    // empty.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// For " \tzoom " `start` stops at 2 and `end` at 6, which leaves "zoom". Other white space, such
// as a line break, stays and counts as search text.
QString trimBlanksAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

ShortcutCatalog ShortcutCatalog::fromJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue sections = document.object().value(QLatin1String("sections"));
    if (!sections.isArray())
        return {};
    // The early returns in the loops give a new empty catalogue, not this one, so sections already
    // read are dropped.
    ShortcutCatalog catalog;
    for (const QJsonValue &sectionValue : sections.toArray()) {
        if (!sectionValue.isObject())
            return {};
        const QJsonObject object = sectionValue.toObject();
        Section section;
        if (!readString(object, "title", section.title) ||
            !readOptionalString(object, "intro", section.intro))
            return {};
        const QJsonValue items = object.value(QLatin1String("items"));
        if (!items.isArray())
            return {};
        for (const QJsonValue &itemValue : items.toArray()) {
            if (!itemValue.isObject())
                return {};
            const QJsonObject itemObject = itemValue.toObject();
            Item item;
            if (!readString(itemObject, "keys", item.keys) ||
                !readString(itemObject, "action", item.action) || !readString(itemObject, "how", item.how) ||
                !readOptionalString(itemObject, "basecamp", item.basecamp))
                return {};
            section.items << item;
        }
        catalog.sections << section;
    }
    return catalog;
}

ShortcutCatalog ShortcutCatalog::fromResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromJson(file.readAll());
}

const ShortcutCatalog &ShortcutCatalog::shared()
{
    // Loaded on the first call, and the language makes that safe across threads. An empty result
    // from a failed load is kept too, with no second try.
    static const ShortcutCatalog catalog = fromResource(QString::fromLatin1(shortcutsResourcePath));
    return catalog;
}

QString ShortcutCatalog::noMatchText(const QString &query)
{
    const QString text = trimBlanksAndTabs(query);
    if (text.isEmpty())
        return {};
    return QStringLiteral("No shortcuts match “") + text + QStringLiteral("”");
}

QList<ShortcutCatalog::Section> ShortcutCatalog::filtered(const QString &query) const
{
    const QString text = trimBlanksAndTabs(query);
    if (text.isEmpty())
        return sections;
    QList<Section> result;
    for (const Section &section : sections) {
        Section found{section.title, std::nullopt, {}};
        for (const Item &item : section.items) {
            // A match in `basecamp` or in the section's title alone does not bring an item up.
            if (item.action.contains(text, Qt::CaseInsensitive) ||
                item.how.contains(text, Qt::CaseInsensitive) || item.keys.contains(text, Qt::CaseInsensitive))
                found.items << item;
        }
        if (!found.items.isEmpty())
            result << found;
    }
    return result;
}

} // namespace fq
