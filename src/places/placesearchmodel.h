#pragma once

// The engine of a window's place search field. As the text changes it offers a short list of
// suggestions: a typed coordinate (recognised first), places from the completer, or the recent
// searches while the text is blank. Completions carry no kind of their own; the first few are
// classified in the background after a 250 ms pause (only the newest pass may rebuild the list),
// and the list is ordered so towns, regions and natural places come before addresses, places of
// unknown kind and businesses. A chosen suggestion resolves to a new place pin, which is
// remembered among the recent searches.

#include "state/placepin.h"
#include "places/placecompleter.h"
#include "places/recentplacesearches.h"
#include "platform/asyncwait.h"
#include "platform/geo.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QSettings;

namespace fq {

class PlaceSearchModel : public QObject
{
    Q_OBJECT
public:
    enum class Kind { town, region, nature, address, business, unknown, coordinate, recent };
    // Towns, regions, nature, coordinates and recents 0; addresses 1; unknown 2; businesses 3.
    static int sortRank(Kind kind);
    static QString kindName(Kind kind);

    struct Source
    {
        enum class Type { coordinate, completion, recent };
        Type type = Type::completion;
        GeoCoordinate coordinate; // for a coordinate
        int index = 0;            // for a completion: its index in completions()
        RecentPlace recent;       // for a recent search
        friend bool operator==(const Source &, const Source &) = default;
    };

    struct Suggestion
    {
        QString title;
        QString subtitle;
        Kind kind = Kind::unknown;
        QList<TextRange> matches; // of the title, in UTF-16 units
        Source source;
        // The kind's name, "|", the title, "|", the subtitle.
        QString id() const;
        friend bool operator==(const Suggestion &, const Suggestion &) = default;
    };

    using ReverseGeocode = std::function<QCoro::Task<Placemark>(double latitude, double longitude)>;
    // Finds the place a completion stands for; none when nothing is found.
    using LocalSearch =
        std::function<QCoro::Task<std::optional<PlaceItem>>(PlaceCompletion, std::optional<SearchRegion>)>;

    // completer: taken over (a Photon completer when null); store: the preferences for the recent
    // searches (the application's own when null).
    explicit PlaceSearchModel(PlaceCompleter *completer = nullptr, QSettings *store = nullptr,
                              QObject *parent = nullptr);
    ~PlaceSearchModel() override;

    const QString &query() const { return m_query; }
    // Every assignment, even of the same text, updates the suggestions.
    void setQuery(const QString &query);
    const QList<Suggestion> &suggestions() const { return m_suggestions; }
    // Why the last search found nothing: the completer's failure ("No internet connection.", the
    // server's error), until the next answer or a text that needs no search.
    const std::optional<QString> &failure() const { return m_failure; }
    // Whether a text went to the completer and its answer or failure is still to come.
    bool isSearching() const { return m_searching; }
    int highlighted() const { return m_highlighted; }
    void setHighlighted(int index);
    std::optional<Suggestion> highlightedSuggestion() const;
    void moveHighlight(int step);

    void showRecents();
    void removeRecent(const RecentPlace &place);
    RecentPlaceSearches &recents() { return m_recents; }

    // The matches that lie inside the title, in order: the parts to show in bold.
    static QList<TextRange> emphasisedRanges(const QString &title, const QList<TextRange> &matches);

    // The pin a suggestion stands for, or none; a pin found is remembered among the recents.
    QCoro::Task<std::optional<PlacePin>> resolve(Suggestion suggestion);

    PlaceCompleter *completer() const { return m_completer; }
    const std::optional<SearchRegion> &searchRegion() const { return m_searchRegion; }
    // Sets the completer's region too.
    void setSearchRegion(const std::optional<SearchRegion> &region);
    const QList<PlaceCompletion> &completions() const { return m_completions; }
    std::optional<Kind> resolvedKind(const PlaceCompletion &completion) const;
    quint64 enrichGeneration() const { return m_enrichGeneration; }

    void setReverseGeocode(ReverseGeocode geocode) { m_reverseGeocode = std::move(geocode); }
    void setLocalSearch(LocalSearch search) { m_localSearch = std::move(search); }
    // The pause before a classification pass (tests use a fake one).
    void setSleeper(Sleeper sleep) { m_sleep = std::move(sleep); }

    static QString completionKey(const PlaceCompletion &completion);
    // The first kind that applies to a found place.
    static Kind classify(const PlaceItem &item);
    // "%.5f, %.5f", whatever the locale.
    static QString coordinateText(double latitude, double longitude);
    // The pin of a coordinate named by a reverse look-up.
    static PlacePin coordinatePin(const Placemark &mark, double latitude, double longitude);

    static constexpr int maxCompletions = 8;
    static constexpr int maxClassified = 5;

Q_SIGNALS:
    void queryChanged();
    void suggestionsChanged();
    void highlightedChanged();
    void failureChanged();
    void searchingChanged();

private:
    void completerDidUpdateResults(const QList<PlaceCompletion> &results);
    void completerDidFail(const QString &reason);
    void setFailure(const std::optional<QString> &failure);
    void setSearching(bool searching);
    void updateSuggestions();
    void setSuggestions(const QList<Suggestion> &suggestions);
    void rebuildSuggestions();
    Suggestion makeSuggestion(int index) const;
    static QList<Suggestion> orderedSuggestions(QList<Suggestion> suggestions);
    void enrichCompletions();
    void recordResolvedItem(const QString &key, const PlaceItem &item);
    friend QCoro::Task<void> runPlaceEnrichPass(QPointer<PlaceSearchModel> model, quint64 generation,
                                               QList<PlaceCompletion> candidates);

    QString m_query;
    QList<Suggestion> m_suggestions;
    std::optional<QString> m_failure;
    bool m_searching = false;
    int m_highlighted = 0;
    ReverseGeocode m_reverseGeocode;
    LocalSearch m_localSearch;
    Sleeper m_sleep = defaultSleeper();
    RecentPlaceSearches m_recents;
    PlaceCompleter *m_completer;
    QList<PlaceCompletion> m_completions;
    std::optional<SearchRegion> m_searchRegion;
    QHash<QString, PlaceItem> m_resolvedItems;
    QHash<QString, Kind> m_resolvedKinds;
    quint64 m_enrichGeneration = 0;
    std::stop_source m_stop;
};

} // namespace fq
