#pragma once

// The inspector's panel of one track (its name with undo, distance, duration, climb and descent,
// the profile, the points table and the editor), the card over several selected tracks that
// joins them, and the track editor's controls.

#include "inspector/inspectorenvironment.h"
#include "inspector/trackpointrows.h"
#include "inspector/itemnamefield.h"
#include "library/changeset.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace fq {

class CardFrame;
class ElevationChart;
class StatCard;
class Track;
class TrackPointsSection;

// Reverse, trim, split and convert to route, with steppers whose ranges follow the point count.
class TrackEditorControls : public QWidget
{
    Q_OBJECT
public:
    TrackEditorControls(ObjectId track, const InspectorEnvironment &environment, QWidget *parent = nullptr);

    const TrackEditorRanges &ranges() const { return m_ranges; }
    void setTrimStart(qsizetype value);
    void setTrimEnd(qsizetype value);
    void setSplitAt(qsizetype value);
    void setRouteMaxPoints(int value);

    void reverse();
    void applyTrim();
    void applySplit();
    void createRoute();

    QSpinBox *trimStartBox() const { return m_trimStart; }
    QSpinBox *trimEndBox() const { return m_trimEnd; }
    QSpinBox *splitBox() const { return m_split; }

private:
    Track *track() const;
    qsizetype pointCount() const;
    void resetRanges();
    void syncSteppers();
    void refreshOnMap();
    void saveContext();

    ObjectId m_id;
    InspectorEnvironment m_env;
    TrackEditorRanges m_ranges;
    int m_routeMaxPoints = 50;
    QSpinBox *m_trimStart;
    QSpinBox *m_trimEnd;
    QSpinBox *m_split;
    QSpinBox *m_routeMax;
    QWidget *m_trimBody;
    QWidget *m_splitBody;
    QLabel *m_trimNote;
    QLabel *m_splitNote;
};

class TrackDetail : public QWidget
{
    Q_OBJECT
public:
    TrackDetail(Track &track, const InspectorEnvironment &environment, QWidget *parent = nullptr);

    ItemNameField *nameField() const { return m_name; }
    StatCard *distanceCard() const { return m_distance; }
    StatCard *durationCard() const { return m_duration; }
    StatCard *ascentCard() const { return m_ascent; }
    StatCard *descentCard() const { return m_descent; }
    ElevationChart *chart() const { return m_chart; }
    TrackPointsSection *pointsSection() const { return m_points; }
    TrackEditorControls *editor() const { return m_editor; }

private:
    Track *track() const;
    void refresh();

    ObjectId m_id;
    InspectorEnvironment m_env;
    ItemNameField *m_name;
    StatCard *m_distance;
    StatCard *m_duration;
    StatCard *m_ascent;
    StatCard *m_descent;
    ElevationChart *m_chart;
    TrackPointsSection *m_points;
    TrackEditorControls *m_editor;
};

// "2 tracks selected" and "Join 2 tracks".
class MultiTrackActions : public QWidget
{
    Q_OBJECT
public:
    MultiTrackActions(const QList<Track *> &tracks, const InspectorEnvironment &environment,
                      QWidget *parent = nullptr);
    QPushButton *joinButton() const { return m_join; }
    // Joins the tracks into a new one, lists it and shows it on the map; the selection stays.
    Track *joinSelectedTracks();

private:
    QList<ObjectId> m_tracks;
    InspectorEnvironment m_env;
    QPushButton *m_join;
};

} // namespace fq
