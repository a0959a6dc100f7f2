#include "sidebar/libraryidmatcher.h"
#include "sidebar/testsupport/libraryfixture.h"

using namespace fq;

namespace {
using LibraryIDMatcherTest = fq::test::LibraryFixture;
}

TEST_F(LibraryIDMatcherTest, FindsItemsByIdentifierAndItsJsonForm)
{
    GPXList *day = list("Day");
    waypoint("A", day);
    Track *walk = track("Walk", day);
    LibraryIDMatcher matcher(items());

    const auto direct = matcher.item(walk->persistentIdentifier());
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->id(), walk->objectId());
    EXPECT_FALSE(matcher.hasKeyTable());

    // An identifier of something not in the array misses both ways, and the table is built once.
    PersistentIdentifier stranger = walk->persistentIdentifier();
    stranger.row += 1000;
    EXPECT_FALSE(matcher.item(stranger));
    EXPECT_TRUE(matcher.hasKeyTable());
    EXPECT_FALSE(matcher.item(PersistentIdentifier{}));

    // A payload's decoded identifier finds the same item.
    const auto decoded = PersistentIdentifier::fromJson(walk->persistentIdentifier().toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(matcher.item(*decoded)->id(), walk->objectId());
}
