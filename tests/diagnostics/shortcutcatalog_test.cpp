// The shortcut catalogue: strict loading and the search.
#include "diagnostics/shortcutcatalog.h"

#include "diagnostics/testsupport/printers.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

// The path is built from the environment variable FQ_TEST_DATA, so that must point at the test
// data folder before these tests run.
ShortcutCatalog fixtureCatalog(const char *name)
{
    return ShortcutCatalog::fromResource(qEnvironmentVariable("FQ_TEST_DATA") +
                                         QStringLiteral("/diagnostics/") + QString::fromLatin1(name));
}

// Flattens the sections into one list, so a single comparison checks which sections are left,
// their order, their items and whether the intro was kept. A section titled Map with no intro
// gives "[Map]" followed by its actions; one with an intro gives "[Find things+intro]".
QStringList shownActions(const QList<ShortcutCatalog::Section> &sections)
{
    QStringList out;
    for (const auto &section : sections) {
        out << QStringLiteral("[") + section.title + (section.intro ? QStringLiteral("+intro") : QString()) +
                   QStringLiteral("]");
        for (const auto &item : section.items)
            out << item.action;
    }
    return out;
}

} // namespace

TEST(ShortcutCatalog, SearchTable)
{
    const ShortcutCatalog catalog = fixtureCatalog("shortcuts-small.json");
    // Stops the test if the fixture did not load: an empty catalogue would still pass the rows
    // that expect no result.
    ASSERT_EQ(catalog.sections.size(), 3);
    const QStringList everything{"[Find things+intro]", "Find a place", "Show my location", "[Map]",
                                 "Zoom in and out",     "Zoom tool",    "[Empty+intro]"};
    // A blank query keeps everything, intros included, while a real one drops the intros: "find"
    // gives "[Find things]", not "[Find things+intro]". Sections without a matching item vanish.
    // "ctrl+l" and "by name" find items whose action lacks that text, so more than the action is
    // searched.
    const struct
    {
        const char *query;
        QStringList shown;
    } cases[] = {
        {"", everything},
        {" \t ", everything},
        {"find", {"[Find things]", "Find a place"}},
        {" zoom ", {"[Map]", "Zoom in and out", "Zoom tool"}},
        {"zoom", {"[Map]", "Zoom in and out", "Zoom tool"}},
        {"ctrl+l", {"[Find things]", "Show my location"}},
        {"by name", {"[Find things]", "Find a place"}},
        {"things", {}},     // a section title only
        {"places and", {}}, // an intro only
        {"BaseCamp", {}},   // a BaseCamp note only
        {"zoom  tool", {}}, // a space inside is part of the text
    };
    for (const auto &c : cases)
        EXPECT_EQ(shownActions(catalog.filtered(QString::fromUtf8(c.query))), c.shown) << c.query;
}

TEST(ShortcutCatalog, ASearchThatFindsNothingNamesWhatWasSought)
{
    // Only the ends are trimmed: " zoom  tool\t" is quoted with both inner spaces. A query that is
    // blank after trimming gives no text.
    const struct
    {
        const char *query;
        const char *text;
    } cases[] = {
        {"", ""},
        {" \t ", ""},
        {"zzq", "No shortcuts match “zzq”"},
        {" zoom  tool\t", "No shortcuts match “zoom  tool”"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShortcutCatalog::noMatchText(QString::fromUtf8(c.query)), QString::fromUtf8(c.text)) << c.query;
}

TEST(ShortcutCatalog, StrictLoadingAndTheShippedResource)
{
    EXPECT_TRUE(fixtureCatalog("shortcuts-how-number.json").sections.isEmpty());
    EXPECT_TRUE(fixtureCatalog("shortcuts-no-how.json").sections.isEmpty());
    EXPECT_TRUE(fixtureCatalog("missing.json").sections.isEmpty());
    // One malformed part empties the whole catalogue, even a wrong type in the optional intro.
    EXPECT_TRUE(ShortcutCatalog::fromJson("{\"sections\": [}").sections.isEmpty());
    EXPECT_TRUE(ShortcutCatalog::fromJson("{\"sections\": [{\"title\": \"T\", \"items\": [], \"intro\": 4}]}")
                    .sections.isEmpty());
    // An unknown key is ignored, and a section with no items still counts as loaded.
    EXPECT_EQ(ShortcutCatalog::fromJson("{\"sections\": [{\"title\": \"T\", \"items\": [], \"extra\": 4}]}")
                  .sections.size(),
              1);
    const ShortcutCatalog &shipped = ShortcutCatalog::shared();
    ASSERT_FALSE(shipped.sections.isEmpty());
    // Comparing addresses shows that both calls return the same object, not equal copies.
    EXPECT_EQ(&shipped, &ShortcutCatalog::shared());
}
