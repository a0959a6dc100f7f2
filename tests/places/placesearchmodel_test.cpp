// The place search model with a scripted completer and geocoder: typed coordinates, recents,
// ordering by kind, the classification passes and resolving a choice into a pin.
#include "places/placesearchmodel.h"

#include <QCoroTask>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace fq;
using Kind = PlaceSearchModel::Kind;

namespace {

// Records what the model asks for and lets the test play the server. answer() and fail() emit
// directly in the test's thread, so the model has already reacted when they return and the tests
// can check it on the next line without waiting.
class ScriptedCompleter : public PlaceCompleter
{
public:
    void setQueryFragment(const QString &fragment) override { fragments.append(fragment); }
    void cancel() override { ++cancels; }
    void answer(const QList<PlaceCompletion> &results) { Q_EMIT resultsUpdated(results); }
    void fail(const QString &reason = QStringLiteral("No internet connection.")) { Q_EMIT failed(reason); }
    QStringList fragments;
    int cancels = 0;
};

// Makes a place whose name is its title unless another is given, which is what classification
// compares with the placemark: "Town" with the locality "Town" becomes a town. Position and
// subtitle are the same for all, so the title is what tells two completions apart when the model
// looks up a recorded kind.
PlaceCompletion completionOf(const QString &title, PlaceCategory category = PlaceCategory::none,
                             Placemark mark = {}, std::optional<QString> name = {})
{
    PlaceCompletion c;
    c.title = title;
    c.subtitle = QStringLiteral("Austria");
    c.item.name = name ? name : std::optional<QString>(title);
    c.item.latitude = 47.26;
    c.item.longitude = 11.39;
    c.item.category = category;
    c.item.placemark = std::move(mark);
    return c;
}

// The order of the fields matters: the settings need the folder, and the model takes the completer
// and the settings when it is built. Every bench has its own folder, so recent searches don't pass
// from one test to the next.
struct ModelBench
{
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("prefs.conf")), QSettings::IniFormat};
    ScriptedCompleter *completer = new ScriptedCompleter;
    PlaceSearchModel model{completer, &settings};
    // The pause before a classification pass ends when the test says so.
    QList<WakeLatch> pauses;
    // What the next reverse lookup returns. It is read when the lookup runs, so a test sets it
    // before resolving.
    Placemark geocoded;
    int geocodes = 0;

    ModelBench()
    {
        // Ignores the length of the pause and waits on a latch instead. The copy in the list and
        // the one awaited share their state, so firing the listed one lets the pass go on. One
        // entry is added per pass, so the size of the list tells how many passes have begun.
        model.setSleeper([this](double, std::stop_token) -> QCoro::Task<bool> {
            WakeLatch latch;
            pauses.append(latch);
            co_return co_await latch;
        });
        model.setReverseGeocode([this](double, double) -> QCoro::Task<Placemark> {
            ++geocodes;
            co_return geocoded;
        });
    }
    // Ends the pause of pass number i, counted from 0; that pass must have begun, so the tests
    // check the size of the list first. The true becomes the sleeper's result, and the pass
    // continues inside this call.
    void endPause(int i) { pauses[i].fire(true); }
    QStringList titles() const
    {
        QStringList out;
        for (const auto &s : model.suggestions())
            out << s.title;
        return out;
    }
    std::optional<PlacePin> resolve(const PlaceSearchModel::Suggestion &s)
    {
        return QCoro::waitFor(model.resolve(s));
    }
};

} // namespace

TEST(PlaceSearchModel, TypedCoordinateGivesOneSuggestionAndCancelsTheCompleter)
{
    ModelBench b;
    // The spaces around the text don't stop it from being read as a coordinate, and the title
    // shows it again with five decimals.
    b.model.setQuery(QStringLiteral(" 47.26, 11.39 "));
    ASSERT_EQ(b.model.suggestions().size(), 1);
    const auto s = b.model.suggestions().first();
    EXPECT_EQ(s.title, QStringLiteral("47.26000, 11.39000"));
    EXPECT_EQ(s.subtitle, QStringLiteral("Coordinates"));
    EXPECT_EQ(s.kind, Kind::coordinate);
    EXPECT_EQ(s.source.type, PlaceSearchModel::Source::Type::coordinate);
    // At least one, because how often the model cancels doesn't matter as long as an earlier
    // search is stopped.
    EXPECT_GE(b.completer->cancels, 1);
    EXPECT_TRUE(b.completer->fragments.isEmpty());

    // Resolved with nothing known, then with a name that is also the locality.
    auto pin = b.resolve(s);
    ASSERT_TRUE(pin);
    // With neither a name nor a locality the pin gets this fixed name, and the coordinate alone
    // fills the subtitle.
    EXPECT_EQ(pin->name, QStringLiteral("Unnamed place"));
    EXPECT_EQ(pin->subtitle, QStringLiteral("47.26000, 11.39000"));
    b.geocoded = Placemark{QStringLiteral("Innsbruck"), QStringLiteral("Innsbruck"), QStringLiteral("Austria")};
    const auto second = b.resolve(s);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, QStringLiteral("Innsbruck"));
    // The locality is left out because it repeats the name; the country and the coordinate remain.
    EXPECT_EQ(second->subtitle, QStringLiteral("Austria \u00b7 47.26000, 11.39000"));
    // Resolving the same suggestion twice gives two pins with identities of their own.
    EXPECT_NE(second->id, pin->id);
    EXPECT_DOUBLE_EQ(second->latitude, 47.26);
    // Without a name the locality names the place.
    b.geocoded = Placemark{std::nullopt, QStringLiteral("Mutters"), QStringLiteral("Austria")};
    EXPECT_EQ(b.resolve(s)->name, QStringLiteral("Mutters"));

    // Both resolved places are remembered, newest first; a blank text offers them.
    b.model.setQuery(QStringLiteral("Inn"));
    EXPECT_EQ(b.completer->fragments, QStringList{QStringLiteral("Inn")});
    EXPECT_EQ(b.titles(), QStringList{QStringLiteral("47.26000, 11.39000")}); // kept until the answer
    b.model.setQuery(QString());
    // Three entries although all have the same position: places with different names are not
    // merged into one recent search.
    EXPECT_EQ(b.titles(), (QStringList{QStringLiteral("Mutters"), QStringLiteral("Innsbruck"),
                                       QStringLiteral("Unnamed place")}));
    EXPECT_EQ(b.model.suggestions().first().kind, Kind::recent);
    // The switch is stored as text, as an INI file would return it. showRecents() looks at it
    // again, so turning it off empties the list at once without a new model.
    b.settings.setValue(QStringLiteral("rememberRecentPlaceSearches"), QStringLiteral("false"));
    b.model.showRecents();
    EXPECT_TRUE(b.model.suggestions().isEmpty());
}

TEST(PlaceSearchModel, IsSearchingFromTheTextUntilItsAnswerOrFailure)
{
    ModelBench b;
    EXPECT_FALSE(b.model.isSearching());
    // How each search ends: the completer's answer or failure, or a text that needs no search.
    const std::function<void()> endings[] = {
        [&] { b.completer->answer({completionOf(QStringLiteral("Innsbruck"))}); },
        [&] { b.completer->fail(QStringLiteral("The place search server doesn't answer.")); },
        [&] { b.model.setQuery(QStringLiteral("47.26, 11.39")); },
        [&] { b.model.setQuery(QString()); },
    };
    // One model goes through all four endings, so each round also shows that a new text starts a
    // search again after the previous ending.
    for (const auto &end : endings) {
        b.model.setQuery(QStringLiteral("Inn"));
        EXPECT_TRUE(b.model.isSearching());
        b.model.setQuery(QStringLiteral("Innsb")); // typing on keeps it searching
        EXPECT_TRUE(b.model.isSearching());
        // The state is checked right after the ending, with no event loop in between: a coordinate
        // or a blank text must end the search within setQuery itself.
        end();
        EXPECT_FALSE(b.model.isSearching());
    }
}

TEST(PlaceSearchModel, OrdersByKindAndKeepsTheHighlightOnItsRow)
{
    ModelBench b;
    b.model.setQuery(QStringLiteral("x"));
    // business, unknown (not classified yet), address, town.
    const QList<PlaceCompletion> completions{
        completionOf(QStringLiteral("Shop"), PlaceCategory::business),
        completionOf(QStringLiteral("Thing"), PlaceCategory::none, Placemark{{}, QStringLiteral("Town")}),
        completionOf(QStringLiteral("Street 1"), PlaceCategory::none, Placemark{{}, {}, {}, QStringLiteral("Street")}),
        completionOf(QStringLiteral("Town"), PlaceCategory::none, Placemark{{}, QStringLiteral("Town")}),
    };
    b.completer->answer(completions);
    EXPECT_EQ(b.titles(), (QStringList{"Shop", "Thing", "Street 1", "Town"})); // nothing classified yet
    b.model.moveHighlight(1); // "Thing", which stays of unknown kind
    // The answer has started one pass, which is still in its pause; that is why the list above
    // kept the completer's order.
    ASSERT_EQ(b.pauses.size(), 1);
    b.endPause(0);
    // The order by kind is town, address, unknown, business. "Town" equals its own locality,
    // "Street 1" has a street, "Thing" merely lies in a town, and "Shop" has the business
    // category.
    EXPECT_EQ(b.titles(), (QStringList{"Town", "Street 1", "Thing", "Shop"}));
    // The highlight belongs to the suggestion and not to the row: "Thing" moved from row 1 to row
    // 2 and took it along. Otherwise the user's choice would change when the list is reordered.
    EXPECT_EQ(b.model.highlighted(), 2);
    EXPECT_EQ(b.model.highlightedSuggestion()->title, QStringLiteral("Thing"));
    EXPECT_EQ(b.model.suggestions().at(0).kind, Kind::town);
    EXPECT_EQ(b.model.suggestions().at(1).kind, Kind::address);
    EXPECT_EQ(b.model.suggestions().at(2).kind, Kind::unknown);
    EXPECT_EQ(b.model.suggestions().at(3).kind, Kind::business);

    // The highlight stops at both ends.
    b.model.moveHighlight(5);
    // 2 + 5 would be row 7; the list ends at row 3.
    EXPECT_EQ(b.model.highlighted(), 3);
    b.model.moveHighlight(1);
    EXPECT_EQ(b.model.highlighted(), 3);
    b.model.setHighlighted(0);
    b.model.moveHighlight(-1);
    EXPECT_EQ(b.model.highlighted(), 0);

    // A failure empties the list.
    b.completer->fail();
    EXPECT_TRUE(b.model.suggestions().isEmpty());
}

TEST(PlaceSearchModel, AnOutrunPassRecordsWithoutRebuilding)
{
    ModelBench b;
    // Searches that end when the test says so.
    QList<WakeLatch> searches;
    // Replaces the search for a place with one that waits on a latch. The completion is taken by
    // value so that the coroutine has its own copy, still valid when it goes on after the wait.
    b.model.setLocalSearch([&searches](PlaceCompletion c, std::optional<SearchRegion>)
                               -> QCoro::Task<std::optional<PlaceItem>> {
        WakeLatch latch;
        searches.append(latch);
        co_await latch;
        co_return c.item;
    });
    const PlaceCompletion shop = completionOf(QStringLiteral("Shop"), PlaceCategory::business);
    const PlaceCompletion town = completionOf(QStringLiteral("Town"), PlaceCategory::none, Placemark{{}, QStringLiteral("Town")});
    b.model.setQuery(QStringLiteral("T"));
    b.completer->answer({shop, town});
    ASSERT_EQ(b.pauses.size(), 1);
    b.endPause(0);
    ASSERT_EQ(searches.size(), 2); // both searches start before either is awaited

    // A newer answer starts a newer pass while the first one is searching.
    b.completer->answer({shop, town, completionOf(QStringLiteral("Other"))});
    // The second pass is in its pause and stays there for the rest of the test, so whatever is
    // recorded below comes from the first pass.
    ASSERT_EQ(b.pauses.size(), 2);
    // The first pass finishes while a newer answer is on screen. Its kinds are still right for
    // those places and are kept, but rebuilding is left to a newer answer or pass, so that an old
    // one can't reorder the current list.
    searches[0].fire(true);
    searches[1].fire(true);
    EXPECT_EQ(b.model.resolvedKind(town), Kind::town);
    EXPECT_EQ(b.model.resolvedKind(shop), Kind::business);
    EXPECT_EQ(b.titles(), (QStringList{"Shop", "Town", "Other"})); // recorded, not rebuilt

    // The next answer's rebuild uses what was recorded, and searches nothing again.
    b.completer->answer({shop, town});
    // Both kinds are known now, so the list is sorted as soon as the answer comes, without a pass.
    EXPECT_EQ(b.titles(), (QStringList{"Town", "Shop"}));
    // No third pause: with nothing left to classify, no pass begins.
    EXPECT_EQ(b.pauses.size(), 2);
}

TEST(PlaceSearchModel, ClassifiesFoundPlaces)
{
    struct Case
    {
        const char *what;
        PlaceItem item;
        Kind kind;
    };
    const auto item = [](std::optional<QString> name, Placemark mark, PlaceCategory category = PlaceCategory::none) {
        PlaceItem i;
        i.name = std::move(name);
        i.placemark = std::move(mark);
        i.category = category;
        return i;
    };
    const QString inn = QStringLiteral("Innsbruck");
    // The rows show which rule wins. The category comes before the street, so the park on Rennweg
    // is nature; the café has no locality and would be nature too without its category. Then a
    // street makes an address, a name equal to the locality a town, and one equal to the state or
    // country a region. A named place without a locality is nature, and what remains is unknown.
    const QList<Case> cases{
        {"a park on a street", item(QStringLiteral("Hofgarten"), Placemark{{}, inn, {}, QStringLiteral("Rennweg")},
                                    PlaceCategory::nature),
         Kind::nature},
        {"a café", item(QStringLiteral("Café"), Placemark{}, PlaceCategory::business), Kind::business},
        {"a street", item(QStringLiteral("Rennweg"), Placemark{{}, inn, {}, QStringLiteral("Rennweg")}), Kind::address},
        {"no name", item({}, Placemark{{}, inn}), Kind::unknown},
        {"the town itself", item(inn, Placemark{{}, inn}), Kind::town},
        {"a state", item(QStringLiteral("Tyrol"), Placemark{{}, {}, QStringLiteral("Austria"), {}, QStringLiteral("Tyrol")}),
         Kind::region},
        {"a country", item(QStringLiteral("Austria"), Placemark{{}, {}, QStringLiteral("Austria")}), Kind::region},
        {"in a town", item(QStringLiteral("Station"), Placemark{{}, inn}), Kind::unknown},
        {"outside any town", item(QStringLiteral("Nordkette"), Placemark{}), Kind::nature},
        {"letter case counts", item(QStringLiteral("innsbruck"), Placemark{{}, inn}), Kind::unknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaceSearchModel::classify(c.item), c.kind) << c.what;
}

TEST(PlaceSearchModel, ResolvesCompletionsAndRecentsAndRefusesAStaleIndex)
{
    ModelBench b;
    b.model.setQuery(QStringLiteral("Inn"));
    PlaceCompletion innsbruck = completionOf(QStringLiteral("Innsbruck"));
    innsbruck.subtitle = QStringLiteral("Tyrol, Austria");
    b.completer->answer({innsbruck});
    const auto suggestion = b.model.suggestions().first();
    const auto pin = b.resolve(suggestion);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->name, QStringLiteral("Innsbruck"));
    EXPECT_EQ(pin->subtitle, QStringLiteral("Tyrol, Austria"));
    EXPECT_DOUBLE_EQ(pin->longitude, 11.39);
    EXPECT_EQ(b.model.recents().places().size(), 1);

    // A suggestion whose index the list no longer has: no pin, nothing remembered.
    auto stale = suggestion;
    // The list has one entry, so index 3 is outside it. This can happen when the list changes
    // between showing a suggestion and choosing it; resolving must check the index before it reads
    // the entry.
    stale.source.index = 3;
    EXPECT_FALSE(b.resolve(stale));
    EXPECT_EQ(b.model.recents().places().size(), 1);

    // A place without a position resolves to nothing.
    PlaceCompletion broken = completionOf(QStringLiteral("Nowhere"));
    // Not a number stands for a missing position. Such a place can be listed but gives no pin, and
    // it isn't remembered: the recents below still begin with Innsbruck.
    broken.item.latitude = std::numeric_limits<double>::quiet_NaN();
    b.completer->answer({broken});
    EXPECT_FALSE(b.resolve(b.model.suggestions().first()));

    // A recent search resolves to itself with a new identity.
    b.model.setQuery(QString());
    const auto recent = b.model.suggestions().first();
    const auto again = b.resolve(recent);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name, QStringLiteral("Innsbruck"));
    // The remembered place is copied under a new identity, so choosing it twice gives two separate
    // pins.
    EXPECT_NE(again->id, pin->id);

    // Removing it empties the list and keeps the highlight inside.
    b.model.removeRecent(recent.source.recent);
    // One removal is enough, so resolving the recent search above did not leave a second entry for
    // the same place.
    EXPECT_TRUE(b.model.suggestions().isEmpty());
    EXPECT_EQ(b.model.highlighted(), 0);
}

TEST(PlaceSearchModel, EmphasisesOnlyMatchesInsideTheTitle)
{
    const QList<TextRange> matches{{0, 3}, {4, 10}, {2, 2}};
    // Ranges are a start and a length in a title of nine units. The range from 4 with length 10
    // would end at 14 and is dropped whole, not shortened. The other two stay in their order,
    // though they overlap.
    EXPECT_EQ(PlaceSearchModel::emphasisedRanges(QStringLiteral("Innsbruck"), matches),
              (QList<TextRange>{{0, 3}, {2, 2}}));
    // UTF-16 units: "Zürich" is six units long.
    EXPECT_EQ(matchRanges(QStringLiteral("Zürich Zürichsee"), QStringLiteral("zür")),
              (QList<TextRange>{{0, 3}, {7, 3}}));
    // Each word of the query is looked for by itself, and the ranges follow the title and not the
    // query: "Caf" at 0 comes before "Inn" at 5, after the four letters of "Café" and a space.
    EXPECT_EQ(matchRanges(QStringLiteral("Café Innsbruck"), QStringLiteral("inn caf")),
              (QList<TextRange>{{0, 3}, {5, 3}}));
}
