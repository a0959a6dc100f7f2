#pragma once

#include "library/librarymodel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace fq {

class Route;

// An overnight stop that cuts a trip's route into days.
struct TripHub
{
    QUuid id;
    QString name;
    double latitude = 0;    // degrees
    double longitude = 0;   // degrees
    double alongMeters = 0; // distance from the start of the route line, along the line
    bool isPinned = false;
    std::optional<bool> userNamed;

    friend bool operator==(const TripHub &, const TripHub &) = default;

    // The stored form: a JSON array of objects with the keys "id", "name", "latitude",
    // "longitude", "alongMeters", "isPinned" and, only when present, "userNamed". Encoding fails
    // for a hub with a non-finite number or a position that is no place on earth; decoding fails
    // as a whole for one malformed hub, such a position included.
    static std::optional<QByteArray> encode(const QList<TripHub> &hubs);
    static std::optional<QList<TripHub>> decode(const QByteArray &data);
};

// The most a trip travels in a day: hours of travel or metres.
struct DayLimit
{
    enum class Kind { hours, meters };
    Kind kind = Kind::hours;
    double value = 6;

    static DayLimit hours(double value) { return {Kind::hours, value}; }
    static DayLimit meters(double value) { return {Kind::meters, value}; }

    friend bool operator==(const DayLimit &, const DayLimit &) = default;

    // {"hours":{"_0":6}} or {"meters":{"_0":150000}}; nothing for a non-finite value.
    std::optional<QByteArray> encode() const;
    // Fails unless the object has exactly one known key whose object holds the number "_0".
    static std::optional<DayLimit> decode(const QByteArray &data);
};

// A journey of several days planned over one route. The hubs and the day limit are stored as JSON
// bytes; use the typed accessors. Deleting a trip deletes its route; deleting the route leaves the
// trip without one.
class Trip final : public LibraryModel
{
public:
    static constexpr ModelKind staticKind = ModelKind::trip;

    // A new trip named `name`, created and opened now, with no hubs, no limit data and no route;
    // the creator sets the rest. Not inserted.
    explicit Trip(QString name);

    const QString &name() const { return m_name; }
    void setName(const QString &name) { assign(m_name, name); }
    const QDateTime &createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime &at) { assign(m_createdAt, at); }
    const QDateTime &openedAt() const { return m_openedAt; }
    void setOpenedAt(const QDateTime &at) { assign(m_openedAt, at); }
    // The raw value of the trip's routing profile.
    const QString &activity() const { return m_activity; }
    void setActivity(const QString &activity) { assign(m_activity, activity); }
    const QDateTime &startDate() const { return m_startDate; }
    void setStartDate(const QDateTime &date) { assign(m_startDate, date); }
    // Minutes after local midnight at which every day starts (510 is 08:30).
    qint64 dailyStartMinutes() const { return m_dailyStartMinutes; }
    void setDailyStartMinutes(qint64 minutes) { assign(m_dailyStartMinutes, minutes); }
    const QByteArray &limitData() const { return m_limitData; }
    void setLimitData(const QByteArray &data) { assign(m_limitData, data); }
    const QByteArray &hubsData() const { return m_hubsData; }
    void setHubsData(const QByteArray &data) { assign(m_hubsData, data); }
    const QString &startName() const { return m_startName; }
    void setStartName(const QString &name) { assign(m_startName, name); }
    const QString &endName() const { return m_endName; }
    void setEndName(const QString &name) { assign(m_endName, name); }

    // Absent when the trip never got one or its route was deleted; trip code must cope with that.
    Route *route() const { return m_route; }
    void setRoute(Route *route);

    // The day limit; 6 hours a day when the stored data cannot be read.
    DayLimit limit() const;
    // False, and the stored limit unchanged, for a non-finite value.
    bool setLimit(const DayLimit &limit);
    // The hubs; none when the stored data cannot be read.
    QList<TripHub> hubs() const;
    // Stores the whole list as one change. A list that cannot be encoded (a non-finite number)
    // leaves the stored hubs as they were and gives false, so a bad edit never wipes the plan.
    bool setHubs(const QList<TripHub> &hubs);

private:
    friend class ModelContext;

    QString m_name;
    QDateTime m_createdAt;
    QDateTime m_openedAt;
    QString m_activity;
    QDateTime m_startDate;
    qint64 m_dailyStartMinutes = 0;
    QByteArray m_limitData;
    QByteArray m_hubsData;
    QString m_startName;
    QString m_endName;
    Route *m_route = nullptr;
};

} // namespace fq
