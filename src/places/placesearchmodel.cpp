/*
 * Turns the text of a search field into suggestions, and a chosen suggestion into a pin. In
 * updateSuggestions() a coordinate is answered on the spot, other text goes to the completer,
 * which answers later by signal, and blank text shows the recent searches. An answer fills
 * m_completions, from which rebuildSuggestions() makes the list; enrichCompletions() then looks up
 * the first few places, stores them by completionKey() and rebuilds. Suggestions hold an index
 * into m_completions, so that list must be set before a rebuild. Coroutines test a QPointer after
 * a wait, because the model may be destroyed meanwhile.
 */
#include "places/placesearchmodel.h"

#include "formats/coordinateparser.h"
#include "places/photoncompleter.h"
#include "places/placereversegeocoder.h"

#include <algorithm>
#include <vector>

namespace fq {

namespace {

// A completion already carries the place the server described, so "searching" for it is
// reading that place back (none when the server's place has no usable position).
QCoro::Task<std::optional<PlaceItem>> carriedPlaceItem(PlaceCompletion completion, std::optional<SearchRegion>)
{
    // resolve() tests the position again, but a classification pass records whatever comes back,
    // so an unusable position has to stop here.
    if (!isValidPlaceCoordinate(completion.item.latitude, completion.item.longitude))
        co_return std::nullopt;
    co_return completion.item;
}

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

int PlaceSearchModel::sortRank(Kind kind)
{
    switch (kind) {
    case Kind::address:
        return 1;
    case Kind::unknown:
        return 2;
    case Kind::business:
        return 3;
    case Kind::town:
    case Kind::region:
    case Kind::nature:
    case Kind::coordinate:
    case Kind::recent:
        break;
    }
    return 0;
}

QString PlaceSearchModel::kindName(Kind kind)
{
    switch (kind) {
    case Kind::town:
        return QStringLiteral("town");
    case Kind::region:
        return QStringLiteral("region");
    case Kind::nature:
        return QStringLiteral("nature");
    case Kind::address:
        return QStringLiteral("address");
    case Kind::business:
        return QStringLiteral("business");
    case Kind::unknown:
        return QStringLiteral("unknown");
    case Kind::coordinate:
        return QStringLiteral("coordinate");
    case Kind::recent:
        return QStringLiteral("recent");
    }
    return {};
}

// Identifies a row by what it shows, not by its place in the list, which a rebuild can change. A
// town "Bern" in "Switzerland" gives "town|Bern|Switzerland".
QString PlaceSearchModel::Suggestion::id() const
{
    return kindName(kind) + QLatin1Char('|') + title + QLatin1Char('|') + subtitle;
}

PlaceSearchModel::PlaceSearchModel(PlaceCompleter *completer, QSettings *store, QObject *parent)
    : QObject(parent), m_reverseGeocode(reverseGeocodePlacemark), m_localSearch(carriedPlaceItem),
      m_recents(store), m_completer(completer ? completer : new PhotonCompleter)
{
    m_completer->setParent(this);
    connect(m_completer, &PlaceCompleter::resultsUpdated, this, &PlaceSearchModel::completerDidUpdateResults);
    connect(m_completer, &PlaceCompleter::failed, this, &PlaceSearchModel::completerDidFail);
    showRecents();
}

PlaceSearchModel::~PlaceSearchModel()
{
    // Asks the pause of a pending classification pass to end early, since the pass sleeps with a
    // token of this source.
    m_stop.request_stop();
}

// Title and subtitle identify a completion in both resolved maps, so a later answer that names the
// same place finds its kind and item there, at whatever index it now stands.
QString PlaceSearchModel::completionKey(const PlaceCompletion &completion)
{
    return completion.title + QLatin1Char('|') + completion.subtitle;
}

QString PlaceSearchModel::coordinateText(double latitude, double longitude)
{
    return QString::asprintf("%.5f, %.5f", latitude, longitude);
}

void PlaceSearchModel::setQuery(const QString &query)
{
    const bool changed = query != m_query;
    m_query = query;
    if (changed)
        Q_EMIT queryChanged();
    updateSuggestions();
}

void PlaceSearchModel::setHighlighted(int index)
{
    if (index == m_highlighted)
        return;
    m_highlighted = index;
    Q_EMIT highlightedChanged();
}

void PlaceSearchModel::setSuggestions(const QList<Suggestion> &suggestions)
{
    if (suggestions == m_suggestions)
        return;
    m_suggestions = suggestions;
    Q_EMIT suggestionsChanged();
}

// The highlight is not checked when it is set, and the list can shrink beneath it, so the range is
// tested here. An empty list gives none.
std::optional<PlaceSearchModel::Suggestion> PlaceSearchModel::highlightedSuggestion() const
{
    if (m_highlighted < 0 || m_highlighted >= m_suggestions.size())
        return std::nullopt;
    return m_suggestions.at(m_highlighted);
}

// Stops at both ends instead of wrapping: with 8 rows and row 7 highlighted, a step of 1 stays at
// 7. An empty list must leave early, as std::clamp needs an upper bound no lower than the lower
// one.
void PlaceSearchModel::moveHighlight(int step)
{
    if (m_suggestions.isEmpty())
        return;
    setHighlighted(std::clamp(m_highlighted + step, 0, int(m_suggestions.size()) - 1));
}

void PlaceSearchModel::setSearchRegion(const std::optional<SearchRegion> &region)
{
    m_searchRegion = region;
    m_completer->setRegion(region);
}

std::optional<PlaceSearchModel::Kind> PlaceSearchModel::resolvedKind(const PlaceCompletion &completion) const
{
    const auto it = m_resolvedKinds.constFind(completionKey(completion));
    if (it == m_resolvedKinds.cend())
        return std::nullopt;
    return *it;
}

void PlaceSearchModel::updateSuggestions()
{
    setHighlighted(0);
    const QString trimmed = m_query.trimmed();
    if (const std::optional<CoordinateParser::Coordinate> c = CoordinateParser::parse(trimmed)) {
        m_completions.clear();
        m_completer->cancel();
        Suggestion s;
        s.title = coordinateText(c->latitude, c->longitude);
        s.subtitle = tr("Coordinates");
        s.kind = Kind::coordinate;
        s.source.type = Source::Type::coordinate;
        s.source.coordinate = *c;
        setFailure(std::nullopt);
        setSearching(false);
        setSuggestions({s});
    } else if (!trimmed.isEmpty()) {
        // The list stays as it is until the completer answers, which it always does: with
        // completions, or with a failure once its request ends or times out.
        m_completer->setQueryFragment(trimmed);
        setSearching(true);
    } else {
        m_completions.clear();
        m_completer->cancel();
        setFailure(std::nullopt);
        setSearching(false);
        showRecents();
    }
}

// Does nothing while the query holds text, so removeRecent() can call it without replacing search
// results. When remembering is turned off, the list becomes empty.
void PlaceSearchModel::showRecents()
{
    if (!trimmedSpacesAndTabs(m_query).isEmpty())
        return;
    QList<Suggestion> suggestions;
    if (m_recents.remember()) {
        for (const RecentPlace &place : m_recents.places()) {
            Suggestion s;
            s.title = place.name;
            s.subtitle = place.subtitle;
            s.kind = Kind::recent;
            s.source.type = Source::Type::recent;
            s.source.recent = place;
            suggestions.append(s);
        }
    }
    setSuggestions(suggestions);
}

void PlaceSearchModel::removeRecent(const RecentPlace &place)
{
    m_recents.remove(place);
    showRecents();
    // With 3 rows and row 2 highlighted, removing one gives last = 1 and the highlight moves
    // there. An empty list gives 0, not -1.
    const int last = std::max(0, int(m_suggestions.size()) - 1);
    if (m_highlighted > last)
        setHighlighted(last);
}

void PlaceSearchModel::completerDidUpdateResults(const QList<PlaceCompletion> &results)
{
    setSearching(false);
    setFailure(std::nullopt);
    m_completions = results.mid(0, maxCompletions);
    rebuildSuggestions();
    // A new answer starts at its first row, whereas the rebuild after a classification pass tries
    // to keep the highlighted one.
    setHighlighted(0);
    enrichCompletions();
}

void PlaceSearchModel::completerDidFail(const QString &reason)
{
    setSearching(false);
    m_completions.clear();
    setSuggestions({});
    setFailure(reason);
}

void PlaceSearchModel::setFailure(const std::optional<QString> &failure)
{
    if (failure == m_failure)
        return;
    m_failure = failure;
    Q_EMIT failureChanged();
}

void PlaceSearchModel::setSearching(bool searching)
{
    if (searching == m_searching)
        return;
    m_searching = searching;
    Q_EMIT searchingChanged();
}

// The index must lie inside m_completions. A kind recorded by an earlier look-up is used at once;
// the others stay unknown until a pass records them.
PlaceSearchModel::Suggestion PlaceSearchModel::makeSuggestion(int index) const
{
    const PlaceCompletion &completion = m_completions.at(index);
    Suggestion s;
    s.title = completion.title;
    s.subtitle = completion.subtitle;
    s.kind = m_resolvedKinds.value(completionKey(completion), Kind::unknown);
    s.matches = completion.titleHighlightRanges;
    s.source.type = Source::Type::completion;
    s.source.index = index;
    return s;
}

// The stable sort keeps the completer's order within a rank. Completions 0, 1 and 2 of the kinds
// business, unknown and town come out as 2, 1, 0, and source.index still names the old position,
// so resolve() finds the right completion.
QList<PlaceSearchModel::Suggestion> PlaceSearchModel::orderedSuggestions(QList<Suggestion> suggestions)
{
    std::stable_sort(suggestions.begin(), suggestions.end(), [](const Suggestion &a, const Suggestion &b) {
        return sortRank(a.kind) < sortRank(b.kind);
    });
    return suggestions;
}

void PlaceSearchModel::rebuildSuggestions()
{
    QList<Suggestion> made;
    for (int i = 0; i < m_completions.size(); ++i)
        made.append(makeSuggestion(i));
    // Noted before setSuggestions() replaces the list, because the old row number means nothing in
    // the new order.
    const std::optional<Suggestion> highlighted = highlightedSuggestion();
    const std::optional<QString> noted = highlighted ? std::optional<QString>(highlighted->id()) : std::nullopt;
    setSuggestions(orderedSuggestions(made));
    int index = 0;
    if (noted) {
        // A row counts as the same one when kind, title and subtitle all match; without a match
        // the first row is highlighted.
        const auto it = std::find_if(m_suggestions.cbegin(), m_suggestions.cend(),
                                     [&](const Suggestion &s) { return s.id() == *noted; });
        if (it != m_suggestions.cend())
            index = int(it - m_suggestions.cbegin());
    }
    setHighlighted(index);
}

// The order of the tests decides. A category wins over everything else, then a street makes an
// address whatever the name. "Bern" in the locality "Bern" is a town, "Eiger" with neither street
// nor locality ends as nature, and a name that differs from its locality, area and country stays
// unknown.
PlaceSearchModel::Kind PlaceSearchModel::classify(const PlaceItem &item)
{
    if (item.category != PlaceCategory::none)
        return item.category == PlaceCategory::nature ? Kind::nature : Kind::business;
    const Placemark &mark = item.placemark;
    if (mark.thoroughfare)
        return Kind::address;
    // A missing name has to leave here: two empty optionals compare equal, so a place with neither
    // name nor locality would otherwise pass for a town.
    if (!item.name)
        return Kind::unknown;
    if (item.name == mark.locality)
        return Kind::town;
    if (item.name == mark.administrativeArea || item.name == mark.country)
        return Kind::region;
    if (mark.locality)
        return Kind::unknown;
    return Kind::nature;
}

// Both maps are filled together, so a key with a kind also has an item: enrichCompletions() skips
// it and resolve() needs no second look-up.
void PlaceSearchModel::recordResolvedItem(const QString &key, const PlaceItem &item)
{
    m_resolvedItems.insert(key, item);
    m_resolvedKinds.insert(key, classify(item));
}

QCoro::Task<void> runPlaceEnrichPass(QPointer<PlaceSearchModel> model, quint64 generation,
                                     QList<PlaceCompletion> candidates)
{
    {
        // A pause that was stopped counts as over.
        QCoro::Task<bool> pause = model->m_sleep(0.25, model->m_stop.get_token());
        co_await pause;
    }
    // Answers in quick succession start passes 1, 2 and 3. After their pauses the counter stands
    // at 3, so passes 1 and 2 end here without a single look-up.
    if (!model || model->m_enrichGeneration != generation)
        co_return;
    // Every search starts before any is awaited.
    const std::optional<SearchRegion> region = model->m_searchRegion;
    std::vector<QCoro::Task<std::optional<PlaceItem>>> searches;
    for (const PlaceCompletion &completion : candidates)
        searches.push_back(model->m_localSearch(completion, region));
    for (size_t i = 0; i < searches.size(); ++i) {
        // The model may be destroyed during each wait, so it is tested again before it is touched.
        // Awaiting in starting order keeps searches[i] matched to candidate i.
        const std::optional<PlaceItem> item = co_await searches[i];
        if (!model)
            co_return;
        // A place that was not found is not recorded, so a later pass can ask for it again.
        if (item)
            model->recordResolvedItem(PlaceSearchModel::completionKey(candidates.at(qsizetype(i))), *item);
    }
    // What an outrun pass found stays recorded for the next rebuild, but only the newest pass
    // changes the list.
    if (model->m_enrichGeneration == generation)
        model->rebuildSuggestions();
}

void PlaceSearchModel::enrichCompletions()
{
    // Counted up even when nothing is left to look up, which makes the passes of older answers
    // outdated.
    const quint64 generation = ++m_enrichGeneration;
    QList<PlaceCompletion> candidates;
    // With 8 completions of which 0 and 1 are known, the candidates are 2, 3 and 4; the known ones
    // are not made up for from 5 to 7.
    for (int i = 0; i < std::min(int(m_completions.size()), maxClassified); ++i) {
        if (!m_resolvedKinds.contains(completionKey(m_completions.at(i))))
            candidates.append(m_completions.at(i));
    }
    if (candidates.isEmpty())
        return;
    // The returned task is not kept: a QCoro coroutine starts at once and runs on without it.
    runPlaceEnrichPass(QPointer<PlaceSearchModel>(this), generation, candidates);
}

// Ranges are dropped whole, never clipped. In a title of 5 units, start 3 with length 2 is kept (3
// + 2 = 5), while start 4 with length 2 is left out.
QList<TextRange> PlaceSearchModel::emphasisedRanges(const QString &title, const QList<TextRange> &matches)
{
    QList<TextRange> ranges;
    for (const TextRange &match : matches) {
        if (match.start >= 0 && match.length > 0 && match.start + match.length <= title.size())
            ranges.append(match);
    }
    return ranges;
}

// The name is the mark's own, else the locality, else the country, and whatever became the name is
// taken out of the subtitle. A nameless mark in "Bern", "Switzerland" gives the name "Bern" and
// the subtitle "Switzerland · 46.94800, 7.44740".
PlacePin PlaceSearchModel::coordinatePin(const Placemark &mark, double latitude, double longitude)
{
    QStringList others;
    for (const std::optional<QString> &part : {mark.locality, mark.country}) {
        if (part && !part->isEmpty())
            others.append(*part);
    }
    QString name;
    if (mark.name && !mark.name->isEmpty()) {
        name = *mark.name;
        others.removeAll(name);
    } else if (!others.isEmpty()) {
        name = others.first();
        others.removeAll(name);
    } else {
        name = tr("Unnamed place");
    }
    others.append(coordinateText(latitude, longitude));
    return PlacePin{QUuid::createUuid(), name, others.join(QStringLiteral(" \u00b7 ")), latitude, longitude};
}

// Works on its own copy of the suggestion, since the list can be replaced while a look-up runs.
// After a wait it uses just locals, static methods and the tested self.
QCoro::Task<std::optional<PlacePin>> PlaceSearchModel::resolve(Suggestion suggestion)
{
    QPointer<PlaceSearchModel> self(this);
    std::optional<PlacePin> pin;
    switch (suggestion.source.type) {
    case Source::Type::coordinate: {
        const GeoCoordinate c = suggestion.source.coordinate;
        QCoro::Task<Placemark> lookup = m_reverseGeocode(c.latitude, c.longitude);
        const Placemark mark = co_await lookup;
        pin = coordinatePin(mark, c.latitude, c.longitude);
        break;
    }
    case Source::Type::completion: {
        const int index = suggestion.source.index;
        if (index < 0 || index >= m_completions.size())
            co_return std::nullopt; // the list changed meanwhile
        const PlaceCompletion completion = m_completions.at(index);
        // value() gives a default item for a missing key, so contains() decides whether a look-up
        // is needed.
        std::optional<PlaceItem> item = m_resolvedItems.value(completionKey(completion));
        if (!m_resolvedItems.contains(completionKey(completion))) {
            QCoro::Task<std::optional<PlaceItem>> search = m_localSearch(completion, m_searchRegion);
            item = co_await search;
        }
        if (!item || !isValidPlaceCoordinate(item->latitude, item->longitude))
            co_return std::nullopt;
        pin = PlacePin{QUuid::createUuid(), item->name && !item->name->isEmpty() ? *item->name : suggestion.title,
                       suggestion.subtitle, item->latitude, item->longitude};
        break;
    }
    case Source::Type::recent: {
        const RecentPlace &place = suggestion.source.recent;
        pin = PlacePin{QUuid::createUuid(), place.name, place.subtitle, place.latitude, place.longitude};
        break;
    }
    }
    // A pin found after the model is gone is still returned, but not remembered. A chosen recent
    // search passes through here too and is added again.
    if (pin && self)
        self->m_recents.add(RecentPlace{pin->name, pin->subtitle, pin->latitude, pin->longitude});
    co_return pin;
}

} // namespace fq
