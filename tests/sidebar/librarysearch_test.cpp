#include "sidebar/librarysearch.h"
#include "sidebar/testsupport/libraryfixture.h"

using namespace fq;
using fq::test::namesOf;

namespace {
using LibrarySearchTest = fq::test::LibraryFixture;
}

TEST(LibrarySearch, NamesMatchIgnoringCaseButNotAccents)
{
    struct Case
    {
        const char *name;
        const char *query;
        bool matches;
    };
    const Case cases[] = {
        {"Alps crossing", "  alps\n", true}, {"VIEW OF THE ALPS", "alps", true},
        {"Anything", " \n\t ", true},        {"Anything", "", true},
        {"Café du Lac", "CAFÉ", true},       {"Cafe du Lac", "café", false},
        {"Café du Lac", "cafe", false},      {"Gletscher", "alps", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nameMatchesQuery(QString::fromUtf8(c.name), QString::fromUtf8(c.query)), c.matches)
            << c.name << " / " << c.query;
}

TEST_F(LibrarySearchTest, ContainersMatchThroughTheirContentToAnyDepth)
{
    Folder *trips = folder("Trips");
    GPXList *plain = list("Plain", trips);
    waypoint("Bench", plain)->setComment(QStringLiteral("great view of the glacier"));
    Folder *summer = folder("Summer", trips);
    Folder *deep = folder("Deep", summer);
    GPXList *walks = list("Walks", deep);
    track("Glacier loop", walks);
    waypoint("Parking", walks);
    GPXList *other = list("Other");

    // Only names count: the comment finds nothing.
    EXPECT_FALSE(listMatchesQuery(plain, "glacier"));
    EXPECT_TRUE(listMatchesQuery(walks, "GLACIER"));
    EXPECT_TRUE(folderMatchesQuery(trips, "glacier"));
    EXPECT_EQ(foldersMatchingQuery({trips, summer, deep}, "glacier").size(), 3);
    EXPECT_EQ(listsMatchingQuery({plain, walks, other}, "glacier"), QList<GPXList *>{walks});

    // The folder's own lists do not match, so none shows; the path down to the match does.
    EXPECT_TRUE(listsShownInFolder(trips, "glacier").isEmpty());
    EXPECT_EQ(subfoldersShownInFolder(trips, "glacier"), QList<Folder *>{summer});
    // A match on the folder's own name shows all it holds.
    EXPECT_EQ(listsShownInFolder(trips, "trip"), QList<GPXList *>{plain});
    EXPECT_EQ(subfoldersShownInFolder(trips, "trip"), QList<Folder *>{summer});
    EXPECT_EQ(listsShownInFolder(trips, " "), QList<GPXList *>{plain});
}
