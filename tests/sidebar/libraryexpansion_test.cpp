#include "library/modelcontext.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/testsupport/libraryfixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariantMap>

using namespace fq;

namespace {

class LibraryExpansionTest : public fq::test::LibraryFixture
{
protected:
    QString path() const { return dir.filePath("prefs.ini"); }
    std::shared_ptr<QSettings> settings()
    {
        return std::make_shared<QSettings>(path(), QSettings::IniFormat);
    }
    static QString key(const LibraryModel *model)
    {
        return LibraryExpansion::key(model->persistentIdentifier());
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(LibraryExpansionTest, KeysAreTheBase64OfTheJsonFormAndStableAcrossRuns)
{
    GPXList *day = list("Day");
    const PersistentIdentifier id = day->persistentIdentifier();
    EXPECT_EQ(key(day), QString::fromLatin1(id.toJson().toBase64()));
    // What a later run reads back from the store names the same row.
    EXPECT_EQ(LibraryExpansion::key(*PersistentIdentifier::fromJson(id.toJson())), key(day));
    EXPECT_NE(key(day), key(list("Other")));
}

TEST_F(LibraryExpansionTest, OpeningARowStoresTheWholeMapAndSurvivesARestart)
{
    Folder *trips = folder("Trips");
    {
        auto prefs = settings();
        LibraryExpansion expansion(prefs);
        EXPECT_TRUE(expansion.state().isEmpty());
        EXPECT_FALSE(expansion.isExpanded(key(trips)));
        expansion.setExpanded(key(trips), true);
    }
    auto prefs = settings();
    EXPECT_EQ(prefs->value("libraryExpansion").toMap(), (QVariantMap{{key(trips), true}}));
    LibraryExpansion restarted(prefs);
    EXPECT_TRUE(restarted.isExpanded(key(trips)));
}

TEST_F(LibraryExpansionTest, AStoredMapWithAnyValueThatIsNotABooleanIsIgnoredWhole)
{
    struct Case
    {
        const char *what;
        QVariant stored;
        qsizetype expectedRows;
    };
    const Case cases[] = {
        {"booleans", QVariantMap{{"a", true}, {"b", false}}, 2},
        {"one text among booleans", QVariantMap{{"a", true}, {"b", QStringLiteral("true")}}, 0},
        {"one number among booleans", QVariantMap{{"a", true}, {"b", 1}}, 0},
        {"not a map", QStringLiteral("a"), 0},
    };
    for (const Case &c : cases) {
        auto prefs = settings();
        prefs->setValue("libraryExpansion", c.stored);
        prefs->sync();
        auto reread = settings();
        EXPECT_EQ(LibraryExpansion(reread).state().size(), c.expectedRows) << c.what;
    }
}

TEST_F(LibraryExpansionTest, RevealOpensTheListAndEveryFolderAboveItOnly)
{
    Folder *a = folder("A");
    Folder *b = folder("B", a);
    Folder *c = folder("C", b);
    Folder *sibling = folder("Sibling", a);
    GPXList *deep = list("Deep", c);
    GPXList *top = list("Top");

    auto prefs = settings();
    LibraryExpansion expansion(prefs);
    expansion.setExpanded(key(sibling), false);
    QSignalSpy changed(&expansion, &LibraryExpansion::stateChanged);
    expansion.reveal(deep);
    EXPECT_EQ(expansion.state(),
              (QHash<QString, bool>{
                  {key(deep), true}, {key(c), true}, {key(b), true}, {key(a), true}, {key(sibling), false}}));
    EXPECT_EQ(changed.count(), 4);

    LibraryExpansion other(std::make_shared<QSettings>(dir.filePath("other.ini"), QSettings::IniFormat));
    other.reveal(top);
    EXPECT_EQ(other.state().size(), 1);
}

TEST_F(LibraryExpansionTest, CollapseAddsUnknownKeysAsClosedAndWritesOnce)
{
    auto prefs = settings();
    LibraryExpansion expansion(prefs);
    expansion.setExpanded("open", true);
    expansion.collapse({"open", "never-seen"});
    EXPECT_EQ(settings()->value("libraryExpansion").toMap(),
              (QVariantMap{{"open", false}, {"never-seen", false}}));

    // Replacing the whole map tells observers only of a real change and writes nothing.
    QSignalSpy changed(&expansion, &LibraryExpansion::stateChanged);
    expansion.setState(expansion.state());
    expansion.setState({{"x", true}});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(settings()->value("libraryExpansion").toMap().contains("x"));
}

TEST_F(LibraryExpansionTest, LinkingListsToFoldersChangesNothingOnAConsistentLibrary)
{
    Folder *trips = folder("Trips");
    list("Day", trips);
    list("Loose");
    ASSERT_TRUE(context().save());
    EXPECT_EQ(linkListsToFolders(context()), 0);
    EXPECT_FALSE(context().hasChanges());
}
