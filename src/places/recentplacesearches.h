#pragma once

// The last places the user picked in the place search, newest first, at most five, kept in the
// preferences so an empty search field can offer them again. Nothing is cached: every call reads
// (and writes) the store, so several windows share one list.

#include <QList>
#include <QString>

#include <optional>

class QSettings;

namespace fq {

struct RecentPlace
{
    QString name;
    QString subtitle;
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const RecentPlace &, const RecentPlace &) = default;
};

// The same name (letter case counts) less than 0.0005° away in both directions.
bool isNearDuplicate(const RecentPlace &a, const RecentPlace &b);

class RecentPlaceSearches
{
public:
    static constexpr int maxCount = 5;
    static constexpr char placesKey[] = "recentPlaceSearches";
    static constexpr char rememberKey[] = "rememberRecentPlaceSearches";

    // store: the preferences to work on; the application's own when null.
    explicit RecentPlaceSearches(QSettings *store = nullptr);

    // Whether places are remembered (true unless a false is stored).
    bool remember() const;
    // The stored places, at most five; none when nothing or something unreadable is stored.
    QList<RecentPlace> places() const;
    // Puts the place first, replacing near duplicates; does nothing while remembering is off.
    void add(const RecentPlace &place);
    // Drops the place and its near duplicates (also while remembering is off).
    void remove(const RecentPlace &place);
    // Stores the list as it is; an empty list forgets every place.
    void save(const QList<RecentPlace> &places);

    // The stored form, and reading it back (nothing when it is not an array of places).
    static QByteArray encode(const QList<RecentPlace> &places, bool *ok = nullptr);
    static std::optional<QList<RecentPlace>> decode(const QByteArray &data);

private:
    QSettings &store() const;
    QSettings *m_store;
};

} // namespace fq
