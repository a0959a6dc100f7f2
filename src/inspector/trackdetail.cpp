/*
 * Shows one track's figures, chart and points, offers edits of that track, and joins several
 * tracks into one. The widgets keep object ids and look the track up through the context each time
 * they need it. An edit runs in a fixed order: change the model, save, then update the list and
 * the map through the app state. The panel and the editor also listen to the context's
 * objectsChanged, so changes made elsewhere reach them too.
 */
#include "inspector/trackdetail.h"

#include "state/appstate.h"
#include "widgets/appcolors.h"
#include "widgets/cardframe.h"
#include "widgets/symbolicon.h"
#include "formats/coordinateformat.h"
#include "inspector/elevationchart.h"
#include "inspector/trackpointstable.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routestatistics.h"
#include "library/rptpointvalue.h"
#include "library/track.h"
#include "library/trackedit.h"
#include "library/trackpointcache.h"
#include "preferences/appsettings.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

namespace {

QLabel *editorNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(AppFonts::caption());
    // Leaves the colour to a helper of AppColors instead of setting a palette once here.
    AppColors::keepSecondaryText(label);
    return label;
}

// A row that opens and closes the section under it.
QWidget *disclosure(const QString &title, const QString &symbol, QWidget *body, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    auto *toggle = new QToolButton(holder);
    toggle->setText(title);
    toggle->setIcon(symbolIcon(symbol));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The bodies are built without a parent, and this call gives the holder ownership of them.
    body->setParent(holder);
    // Hidden explicitly, since a child that was not would appear together with its holder. This
    // also matches the button, which starts unchecked.
    body->setVisible(false);
    QObject::connect(toggle, &QToolButton::toggled, body, &QWidget::setVisible);
    column->addWidget(toggle);
    column->addWidget(body);
    return holder;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain line is drawn in the WindowText colour, so that is the role to replace; the function
    // picks the shade for dark or light.
    AppColors::keepColours(line, {QPalette::WindowText}, [](bool dark) { return AppColors::rule(dark); });
    return line;
}

// Leaves the range at Qt's 0 to 99, so a caller must set its own before it sets a value.
QSpinBox *stepper(const QString &prefix, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setPrefix(prefix);
    box->setSingleStep(1);
    return box;
}

} // namespace

// The editor.

TrackEditorControls::TrackEditorControls(ObjectId track, const InspectorEnvironment &environment,
                                         QWidget *parent)
    : QWidget(parent), m_id(track), m_env(environment), m_ranges(TrackEditorRanges::initial(pointCount()))
{
    // The initialiser of m_ranges already calls pointCount(), which reads m_id and m_env, so both
    // must stay declared ahead of m_ranges in the class.
    setObjectName(QStringLiteral("trackEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(editorNote(QStringLiteral("Edit"), this));
    column->addSpacing(4);
    auto *reverseButton = new QToolButton(this);
    reverseButton->setText(QStringLiteral("Reverse"));
    reverseButton->setIcon(symbolIcon(QStringLiteral("arrow.uturn.left")));
    reverseButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reverseButton->setAutoRaise(true);
    reverseButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(reverseButton, &QToolButton::clicked, this, &TrackEditorControls::reverse);
    column->addWidget(reverseButton);

    // Trim.
    auto *trim = new QWidget;
    auto *trimColumn = new QVBoxLayout(trim);
    trimColumn->setContentsMargins(8, 4, 0, 0);
    trimColumn->setSpacing(4);
    m_trimNote = editorNote(QStringLiteral("Need > 2 points"), trim);
    trimColumn->addWidget(m_trimNote);
    m_trimBody = new QWidget(trim);
    auto *trimRows = new QVBoxLayout(m_trimBody);
    trimRows->setContentsMargins(0, 0, 0, 0);
    trimRows->setSpacing(4);
    m_trimStart = stepper(QStringLiteral("Start: "), m_trimBody);
    m_trimEnd = stepper(QStringLiteral("End: "), m_trimBody);
    auto *applyTrimButton = new QPushButton(QStringLiteral("Apply trim"), m_trimBody);
    trimRows->addWidget(m_trimStart);
    trimRows->addWidget(m_trimEnd);
    trimRows->addWidget(applyTrimButton, 0, Qt::AlignLeft);
    trimColumn->addWidget(m_trimBody);
    // The box passes its number to the setter, which clamps it and writes all three boxes again,
    // because moving the start can also move the end.
    connect(m_trimStart, &QSpinBox::valueChanged, this, [this](int v) { setTrimStart(v); });
    connect(m_trimEnd, &QSpinBox::valueChanged, this, [this](int v) { setTrimEnd(v); });
    connect(applyTrimButton, &QPushButton::clicked, this, &TrackEditorControls::applyTrim);
    column->addWidget(divider(this));
    column->addWidget(disclosure(QStringLiteral("Trim…"), QStringLiteral("scissors"), trim, this));

    // Split.
    auto *split = new QWidget;
    auto *splitColumn = new QVBoxLayout(split);
    splitColumn->setContentsMargins(8, 4, 0, 0);
    splitColumn->setSpacing(4);
    m_splitNote = editorNote(QStringLiteral("Need > 2 points"), split);
    splitColumn->addWidget(m_splitNote);
    m_splitBody = new QWidget(split);
    auto *splitRows = new QVBoxLayout(m_splitBody);
    splitRows->setContentsMargins(0, 0, 0, 0);
    m_split = stepper(QStringLiteral("At point: "), m_splitBody);
    auto *applySplitButton = new QPushButton(QStringLiteral("Apply split"), m_splitBody);
    splitRows->addWidget(m_split);
    splitRows->addWidget(applySplitButton, 0, Qt::AlignLeft);
    splitColumn->addWidget(m_splitBody);
    connect(m_split, &QSpinBox::valueChanged, this, [this](int v) { setSplitAt(v); });
    connect(applySplitButton, &QPushButton::clicked, this, &TrackEditorControls::applySplit);
    column->addWidget(divider(this));
    column->addWidget(disclosure(QStringLiteral("Split…"), QStringLiteral("arrow.triangle.branch"), split, this));

    // Convert.
    auto *convert = new QWidget;
    auto *convertColumn = new QVBoxLayout(convert);
    convertColumn->setContentsMargins(8, 4, 0, 0);
    convertColumn->setSpacing(4);
    m_routeMax = stepper(QStringLiteral("Via points: "), convert);
    // The range comes before the value, which would otherwise be cut to 99, and the signal is
    // connected after both so that the starting value is not reported back.
    m_routeMax->setRange(2, 500);
    m_routeMax->setValue(m_routeMaxPoints);
    connect(m_routeMax, &QSpinBox::valueChanged, this, [this](int v) { setRouteMaxPoints(v); });
    auto *createRouteButton = new QPushButton(QStringLiteral("Create route"), convert);
    connect(createRouteButton, &QPushButton::clicked, this, &TrackEditorControls::createRoute);
    convertColumn->addWidget(m_routeMax);
    convertColumn->addWidget(createRouteButton, 0, Qt::AlignLeft);
    column->addWidget(divider(this));
    column->addWidget(
        disclosure(QStringLiteral("Convert to route…"), QStringLiteral("road.lanes"), convert, this));

    // Gives the trim and split boxes their first ranges and shows either the notes or the
    // controls.
    syncSteppers();
    // The ranges follow the point count, whoever changed it (an undo included).
    if (m_env.context) {
        connect(m_env.context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
            // Only a different point count resets the steppers. A rename also reports the track as
            // updated, and it must not throw away a trim the user is setting up.
            if (changes.updated.contains(m_id) && pointCount() != m_ranges.count)
                resetRanges();
        });
    }
}

// Looks the track up anew on each call, since it may be deleted while the editor is open. A track
// that is no longer inserted counts as gone. A non-null result also means the context exists,
// which the edit methods rely on when they dereference it.
Track *TrackEditorControls::track() const
{
    Track *track = m_env.context ? m_env.context->model<Track>(m_id) : nullptr;
    return track && track->isInserted() ? track : nullptr;
}

// A missing track counts as 0 points, so the constructor and the reset work without one.
qsizetype TrackEditorControls::pointCount() const
{
    const Track *t = track();
    return t ? TrackPointCache::lookup(*t).points.size() : 0;
}

void TrackEditorControls::setTrimStart(qsizetype value)
{
    // The start is settled first; the end is then clamped to the range read after that move, so
    // the pair stays consistent.
    m_ranges.trimStart = std::clamp(value, m_ranges.trimStartRange().first, m_ranges.trimStartRange().second);
    m_ranges.trimEnd =
        std::clamp(m_ranges.trimEnd, m_ranges.trimEndRange().first, m_ranges.trimEndRange().second);
    syncSteppers();
}

void TrackEditorControls::setTrimEnd(qsizetype value)
{
    // Moving the end leaves the start alone, unlike setTrimStart(), which adjusts both.
    m_ranges.trimEnd = std::clamp(value, m_ranges.trimEndRange().first, m_ranges.trimEndRange().second);
    syncSteppers();
}

void TrackEditorControls::setSplitAt(qsizetype value)
{
    m_ranges.splitAt = std::clamp(value, m_ranges.splitRange().first, m_ranges.splitRange().second);
    syncSteppers();
}

void TrackEditorControls::setRouteMaxPoints(int value)
{
    // These are the limits of the spin box as well, so a number from there passes unchanged; from
    // another caller 1 becomes 2 and 600 becomes 500.
    m_routeMaxPoints = std::clamp(value, 2, 500);
}

void TrackEditorControls::resetRanges()
{
    // Counts the points afresh, so a caller that edits the track has to do so before this call.
    m_ranges = TrackEditorRanges::reset(pointCount());
    syncSteppers();
}

void TrackEditorControls::syncSteppers()
{
    // Setting a range or value can emit valueChanged, which would enter the setters and this
    // method again while the boxes are half updated.
    const QSignalBlocker a(m_trimStart), b(m_trimEnd), c(m_split);
    const bool enough = m_ranges.canTrimOrSplit();
    m_trimNote->setVisible(!enough);
    m_splitNote->setVisible(!enough);
    m_trimBody->setVisible(enough);
    m_splitBody->setVisible(enough);
    // For each box the range goes first: with an old maximum of 100, a new value of 500 would be
    // cut to 100.
    m_trimStart->setRange(int(m_ranges.trimStartRange().first), int(m_ranges.trimStartRange().second));
    m_trimStart->setValue(int(m_ranges.trimStart));
    m_trimEnd->setRange(int(m_ranges.trimEndRange().first), int(m_ranges.trimEndRange().second));
    m_trimEnd->setValue(int(m_ranges.trimEnd));
    m_split->setRange(int(m_ranges.splitRange().first), int(m_ranges.splitRange().second));
    m_split->setValue(int(m_ranges.splitAt));
}

void TrackEditorControls::saveContext()
{
    // A failed save keeps the edit in memory; the library's own status says why.
    if (m_env.context)
        m_env.context->save();
}

// Makes the map take in the edited track by hiding it and showing it again. With tracks A and B
// visible and A edited, the state receives B alone and then A and B, two different sets instead of
// the same one twice. A track that is hidden stays hidden.
void TrackEditorControls::refreshOnMap()
{
    if (!m_env.state || !m_env.state->visibleItems().contains(m_id))
        return;
    QSet<ObjectId> visible = m_env.state->visibleItems();
    visible.remove(m_id);
    m_env.state->setVisibleItems(visible);
    visible.insert(m_id);
    m_env.state->setVisibleItems(visible);
}

void TrackEditorControls::reverse()
{
    Track *t = track();
    if (!t)
        return;
    // The undo manager goes along with the edit, as in the other edits below.
    reverseTrack(*t, *m_env.context, m_env.undo);
    saveContext();
    refreshOnMap();
}

void TrackEditorControls::applyTrim()
{
    Track *t = track();
    if (!t)
        return;
    // The chosen bounds have to be used before resetRanges() replaces them with those of the
    // shortened track.
    trimTrack(*t, m_ranges.trimStart, m_ranges.trimEnd, *m_env.context, m_env.undo);
    saveContext();
    resetRanges();
    refreshOnMap();
}

// Cuts the track at the chosen point and registers the new second part with the list and the map,
// while the existing track object remains the one this editor works on.
void TrackEditorControls::applySplit()
{
    Track *t = track();
    if (!t)
        return;
    Track *second = splitTrack(*t, m_ranges.splitAt, *m_env.context, m_env.undo);
    // Without a second track there was no split, so nothing is saved and the steppers keep their
    // values.
    if (!second)
        return;
    saveContext();
    // The state is optional: without it the split is still made and saved, only the list and the
    // visible set are not touched.
    if (m_env.state) {
        // The state gives and takes whole collections, so each is copied, extended and set again.
        QList<LibraryItem> items = m_env.state->libraryItems();
        items.append(second);
        m_env.state->setLibraryItems(items);
        QSet<ObjectId> visible = m_env.state->visibleItems();
        // The new part is made visible even when the track it came from is hidden.
        visible.insert(second->objectId());
        m_env.state->setVisibleItems(visible);
    }
    resetRanges();
    // Reads the visible set again, so the second part added above stays in it while the first is
    // redrawn.
    refreshOnMap();
}

// Builds a route from the track with the chosen limit on points. The editor stays on the track,
// and the trim and split steppers are not reset.
void TrackEditorControls::createRoute()
{
    Track *t = track();
    if (!t)
        return;
    Route *route = convertTrackToRoute(*t, m_routeMaxPoints, *m_env.context, m_env.undo);
    // No route was made, so there is nothing to save or show.
    if (!route)
        return;
    saveContext();
    if (m_env.state) {
        QList<LibraryItem> items = m_env.state->libraryItems();
        items.append(route);
        m_env.state->setLibraryItems(items);
        QSet<ObjectId> visible = m_env.state->visibleItems();
        // The route becomes visible at once, whether or not the track is.
        visible.insert(route->objectId());
        m_env.state->setVisibleItems(visible);
    }
    refreshOnMap();
}

// The panel.

TrackDetail::TrackDetail(Track &track, const InspectorEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_id(track.objectId()), m_env(environment)
{
    // The track reference is used only for its id; keeping the reference could leave it dangling
    // after a deletion.
    setObjectName(QStringLiteral("trackDetail"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Names that are the same text in another Unicode form are the same name.
    m_name = new ItemNameField(m_id, m_env, true, this);
    m_name->setObjectName(QStringLiteral("trackName"));
    column->addWidget(m_name);

    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    m_distance = new StatCard(QStringLiteral("Distance"), StatCard::missingValue, {}, this);
    m_duration = new StatCard(QStringLiteral("Duration"), StatCard::missingValue, {}, this);
    m_ascent = new StatCard(QStringLiteral("Elev ↑"), StatCard::missingValue, {}, this);
    m_descent = new StatCard(QStringLiteral("Elev ↓"), StatCard::missingValue, {}, this);
    grid->addWidget(m_distance, 0, 0);
    grid->addWidget(m_duration, 0, 1);
    grid->addWidget(m_ascent, 1, 0);
    grid->addWidget(m_descent, 1, 1);
    column->addLayout(grid);

    m_chart = new ElevationChart(this);
    column->addWidget(m_chart);

    auto *pointsCard = new CardFrame(this);
    m_points = new TrackPointsSection(m_id, m_env.state, m_env.context, pointsCard);
    pointsCard->contentLayout()->addWidget(m_points);
    column->addWidget(pointsCard);

    auto *editorCard = new CardFrame(this);
    m_editor = new TrackEditorControls(m_id, m_env, editorCard);
    editorCard->contentLayout()->addWidget(m_editor);
    column->addWidget(editorCard);

    // Needs the cards and the chart to exist, so it follows their creation; the connections below
    // then repeat it on changes.
    refresh();
    if (m_env.context) {
        connect(m_env.context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
            // The signal covers the whole context, so changes to other objects are filtered out by
            // id.
            if (changes.updated.contains(m_id))
                refresh();
        });
    }
    // The card texts contain converted numbers and units, so a change of unit needs a full refresh
    // even though the track is the same.
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this, &TrackDetail::refresh);
}

Track *TrackDetail::track() const
{
    Track *track = m_env.context ? m_env.context->model<Track>(m_id) : nullptr;
    return track && track->isInserted() ? track : nullptr;
}

// Recomputes the four cards and the chart from the track's current points. When the track is gone
// it returns early and leaves the last figures in place.
void TrackDetail::refresh()
{
    Track *t = track();
    if (!t)
        return;
    const QList<TrackPointValue> points = TrackPointCache::lookup(*t).points;
    const MeasurementSystem system = AppSettings::shared().measurementSystem();
    const double distance = trackTotalDistance(*t);
    // A length of 0, as for an empty track, is shown as missing and not as a zero distance.
    if (distance > 0) {
        const UnitText text = formatDistance(system, distance);
        m_distance->setValue(text.first, text.second);
    } else {
        m_distance->setValue(StatCard::missingValue, {});
    }
    m_duration->setValue(TrackStatistics::durationText(points).value_or(StatCard::missingValue), {});
    // Without elevations the cards show the missing mark, which keeps unknown apart from a flat
    // track with a climb of 0.
    if (TrackStatistics::hasElevation(points)) {
        QList<RptPointValue> path;
        path.reserve(points.size());
        // pathStatistics() works on route path values, so latitude, longitude and elevation are
        // copied over.
        for (const TrackPointValue &p : points)
            path.append(RptPointValue{p.latitude, p.longitude, p.elevation});
        const std::optional<AscentDescent> climb = pathStatistics(path);
        // If no climb can be worked out although elevations exist, the card reads 0.
        const UnitText ascent = formatElevation(system, climb ? climb->ascent : 0.0);
        // Ascent and descent come from two different routines, so one can't be derived from the
        // other, and they need not be equal on a round trip.
        const UnitText descent = formatElevation(system, TrackStatistics::rawDescent(points));
        m_ascent->setValue(ascent.first, ascent.second);
        m_descent->setValue(descent.first, descent.second);
    } else {
        m_ascent->setValue(StatCard::missingValue, {});
        m_descent->setValue(StatCard::missingValue, {});
    }
    const QList<ElevationSample> samples = elevationSamples(points);
    // The samples are set even when empty, so a hidden chart does not keep an earlier profile.
    m_chart->setSamples(samples);
    m_chart->setVisible(!samples.isEmpty());
}

// Several tracks.

MultiTrackActions::MultiTrackActions(const QList<Track *> &tracks, const InspectorEnvironment &environment,
                                     QWidget *parent)
    : QWidget(parent), m_env(environment)
{
    setObjectName(QStringLiteral("multiTrackActions"));
    // Only ids are kept, as the tracks may be deleted before the button is pressed. The pointers
    // in the list must not be null.
    for (Track *track : tracks)
        m_tracks.append(track->objectId());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("%1 tracks selected").arg(tracks.size()), this);
    title->setObjectName(QStringLiteral("multiTrackTitle"));
    QFont font = AppFonts::subheadline();
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    m_join = new QPushButton(QStringLiteral("Join %1 tracks").arg(tracks.size()), this);
    m_join->setObjectName(QStringLiteral("joinTracks"));
    m_join->setDefault(true);
    connect(m_join, &QPushButton::clicked, this, [this] { joinSelectedTracks(); });
    column->addWidget(m_join, 0, Qt::AlignLeft);
}

// Joins the tracks in the order they were passed in and returns the new track, or null when there
// is no context or nothing was joined.
Track *MultiTrackActions::joinSelectedTracks()
{
    if (!m_env.context)
        return nullptr;
    QList<Track *> tracks;
    for (ObjectId id : std::as_const(m_tracks)) {
        // An id that no longer leads to a track is skipped, so fewer tracks may be joined than the
        // button's text says.
        if (Track *track = m_env.context->model<Track>(id))
            tracks.append(track);
    }
    Track *joined = joinTracks(tracks, *m_env.context, m_env.undo);
    if (!joined)
        return nullptr;
    m_env.context->save(); // a failed save leaves the joined track in memory, still shown
    if (m_env.state) {
        QList<LibraryItem> items = m_env.state->libraryItems();
        items.append(joined);
        m_env.state->setLibraryItems(items);
        QSet<ObjectId> visible = m_env.state->visibleItems();
        // Only the joined track is added to the visible set; the entries of the source tracks are
        // not changed here.
        visible.insert(joined->objectId());
        m_env.state->setVisibleItems(visible);
    }
    return joined;
}

} // namespace fq
