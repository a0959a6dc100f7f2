#pragma once

// The catalogue of keyboard shortcuts and tips that Help > Keyboard Shortcuts and Tips shows. Its
// entries live only in the resource ":/Shortcuts.json" compiled into the program; a resource that
// does not decode gives an empty catalogue, quietly.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace fq {

struct ShortcutCatalog
{
    struct Item
    {
        QString keys;
        QString action;
        QString how;
        std::optional<QString> basecamp;

        QString identity() const { return keys + action; }
        friend bool operator==(const Item &, const Item &) = default;
    };

    struct Section
    {
        QString title;
        std::optional<QString> intro;
        QList<Item> items;

        friend bool operator==(const Section &, const Section &) = default;
    };

    QList<Section> sections;

    friend bool operator==(const ShortcutCatalog &, const ShortcutCatalog &) = default;

    // Strict: any missing required key or value of the wrong type gives no sections.
    static ShortcutCatalog fromJson(const QByteArray &bytes);
    static ShortcutCatalog fromResource(const QString &path);
    // The program's catalogue, read once per process.
    static const ShortcutCatalog &shared();

    // The sections to show for a search text: all of them with their intros for an empty text
    // (after trimming blanks and tabs), otherwise per section the items whose keys, action or how
    // contain the text, in sections without intros; sections with no such item are left out.
    QList<Section> filtered(const QString &query) const;
    // What the sheet says in place of the list when a search finds nothing: "No shortcuts match"
    // with the searched text in quotes; empty for a blank search text, which finds everything.
    static QString noMatchText(const QString &query);
};

inline constexpr char shortcutsResourcePath[] = ":/Shortcuts.json";

} // namespace fq
