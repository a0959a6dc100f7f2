#pragma once

#include "library/librarymodel.h"
#include "platform/geo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace fq {

// A single named position. Deleting it takes it out of every list that held it.
class Waypoint final : public LibraryModel
{
public:
    static constexpr ModelKind staticKind = ModelKind::waypoint;

    // A new waypoint with every optional property absent, sortIndex 0 and no lists; not inserted.
    // Null when the position is no place on earth (GeoCoordinate::isValid): no waypoint, inserted
    // or not, ever holds one, so nothing can draw, measure or store it (SQLite would store NaN as
    // NULL and refuse the whole save). ModelContext::create<Waypoint> gives null likewise.
    [[nodiscard]] static std::unique_ptr<Waypoint> make(QString name, double latitude, double longitude);

    const QString &name() const { return m_name; }
    void setName(const QString &name) { assign(m_name, name); }
    double latitude() const { return m_latitude; }
    // A number that is no latitude (NaN, an infinity, beyond 90°) is refused: false, and the
    // waypoint stays where it is. Longitudes likewise, beyond 180°.
    bool setLatitude(double latitude);
    double longitude() const { return m_longitude; }
    bool setLongitude(double longitude);
    GeoCoordinate coordinate() const { return {m_latitude, m_longitude}; }
    // Both halves or, when either is refused, neither.
    bool setCoordinate(GeoCoordinate coordinate);
    const std::optional<double> &elevation() const { return m_elevation; }
    void setElevation(const std::optional<double> &elevation) { assign(m_elevation, elevation); }
    const std::optional<QDateTime> &timestamp() const { return m_timestamp; }
    void setTimestamp(const std::optional<QDateTime> &timestamp) { assign(m_timestamp, timestamp); }
    // The name of a Garmin waypoint symbol.
    const std::optional<QString> &symbol() const { return m_symbol; }
    void setSymbol(const std::optional<QString> &symbol) { assign(m_symbol, symbol); }
    const std::optional<QString> &comment() const { return m_comment; }
    void setComment(const std::optional<QString> &comment) { assign(m_comment, comment); }
    const std::optional<QString> &description_() const { return m_description; }
    void setDescription_(const std::optional<QString> &description) { assign(m_description, description); }
    const std::optional<QString> &photoLink() const { return m_photoLink; }
    void setPhotoLink(const std::optional<QString> &photoLink) { assign(m_photoLink, photoLink); }
    // The waypoint's GPX extension elements, as JSON.
    const std::optional<QByteArray> &extensions() const { return m_extensions; }
    void setExtensions(const std::optional<QByteArray> &extensions) { assign(m_extensions, extensions); }
    qint64 sortIndex() const { return m_sortIndex; }
    void setSortIndex(qint64 sortIndex) { assign(m_sortIndex, sortIndex); }

    // The lists that hold the waypoint; change membership through GPXList.
    const QList<GPXList *> &lists() const { return m_lists; }

private:
    friend class ModelContext;
    friend class GPXList;

    Waypoint(QString name, double latitude, double longitude);

    QString m_name;
    double m_latitude;
    double m_longitude;
    std::optional<double> m_elevation;
    std::optional<QDateTime> m_timestamp;
    std::optional<QString> m_symbol;
    std::optional<QString> m_comment;
    std::optional<QString> m_description;
    std::optional<QString> m_photoLink;
    std::optional<QByteArray> m_extensions;
    qint64 m_sortIndex = 0;
    QList<GPXList *> m_lists;
};

} // namespace fq
