#pragma once

// Suggestions while the user types in the place search: the completer takes the latest text,
// asks its service, and answers with completions (title, subtitle, the parts of the title that
// match the typed words, and the place they stand for) or with a failure and its reason in a
// sentence ("No internet connection.", the server's error). A newer text or
// cancel() makes any earlier answer disappear: only the newest text is ever answered.

#include "places/placemark.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace fq {

// A stretch of a text in UTF-16 units.
struct TextRange
{
    int start = 0;
    int length = 0;
    friend bool operator==(const TextRange &, const TextRange &) = default;
};

struct PlaceCompletion
{
    QString title;
    QString subtitle;
    QList<TextRange> titleHighlightRanges;
    // The place the service described; searching for it again is not needed.
    PlaceItem item;
    friend bool operator==(const PlaceCompletion &, const PlaceCompletion &) = default;
};

// The area searches prefer: a centre and its spans, in degrees.
struct SearchRegion
{
    double centerLatitude = 0;
    double centerLongitude = 0;
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    friend bool operator==(const SearchRegion &, const SearchRegion &) = default;
};

class PlaceCompleter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Completes `fragment`, replacing whatever was pending.
    virtual void setQueryFragment(const QString &fragment) = 0;
    // Drops the pending text and any answer still to come.
    virtual void cancel() = 0;

    const std::optional<SearchRegion> &region() const { return m_region; }
    void setRegion(const std::optional<SearchRegion> &region) { m_region = region; }

Q_SIGNALS:
    void resultsUpdated(const QList<fq::PlaceCompletion> &results);
    void failed(const QString &reason);

private:
    std::optional<SearchRegion> m_region;
};

// The case-insensitive occurrences of each typed word in `title`, ordered by their start.
QList<TextRange> matchRanges(const QString &title, const QString &typed);

} // namespace fq
