#pragma once

// The inspector's view of the open trip: its name (edited in place), a summary line, one card per
// day with its length, places, time, climb and overnight hub, the notes of short days, and "Add
// Hub" and "Recalculate". A hub's "Change" menu moves it to the map pin, searches for towns and
// campsites nearby (listed under the hub) or deletes it; a click on a hub selects it.
//
// The view is built once and updated in place on every change of the trip, the hub selection, the
// place pin, the units and the nearby list, so typing a name keeps the field, its focus and the
// scroll position. Every operation is one of TripHubEditing's or TripNearbySearch's.

#include "state/findresult.h"
#include "library/persistentidentifier.h"
#include "library/trip.h"
#include "trips/tripdetailcontent.h"

#include <QPointer>
#include <QScrollArea>

#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace fq {

class AppState;
class CardFrame;
class ModelContext;
class TripNearbySearch;

// One day's card; its hub row and nearby list are shown only when the day ends at a hub.
class TripDayCard : public QWidget
{
    Q_OBJECT
public:
    explicit TripDayCard(QWidget *parent = nullptr);

    struct State
    {
        TripDayCardContent content;
        bool hubSelected = false;
        bool canMoveToPin = false;
        bool nearbyOpen = false;
        bool searching = false;
        QList<FindResult> nearby;
        MeasurementSystem system = MeasurementSystem::metric;
    };
    void setState(const State &state);

    const std::optional<TripHub> &hub() const { return m_hub; }
    QWidget *hubRow() const { return m_hubRow; }
    QToolButton *changeButton() const { return m_change; }
    QMenu *changeMenu() const { return m_menu; }
    QWidget *nearbyList() const { return m_nearbyList; }
    QList<QPushButton *> nearbyButtons() const { return m_resultButtons; }
    QLabel *noteLabel() const { return m_note; }

    std::function<void(const TripHub &)> onSelectHub;
    std::function<void(const TripHub &)> onMoveToPin;
    std::function<void(const TripHub &)> onFindNearby;
    std::function<void(const TripHub &)> onDeleteHub;
    std::function<void(const TripHub &, const FindResult &)> onChooseResult;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNearby(const State &state);
    void restyleHubRow();

    CardFrame *m_card;
    QLabel *m_title;
    QLabel *m_length;
    QLabel *m_places;
    QLabel *m_duration;
    QWidget *m_climbBox;
    QLabel *m_climb;
    QLabel *m_times;
    QWidget *m_hubRow;
    QLabel *m_hubName;
    QToolButton *m_change;
    QMenu *m_menu;
    QAction *m_moveToPin;
    QWidget *m_nearbyList;
    QProgressBar *m_searching;
    QLabel *m_nothingFound;
    QList<QPushButton *> m_resultButtons;
    QList<FindResult> m_shownResults;
    MeasurementSystem m_shownSystem = MeasurementSystem::metric;
    QWidget *m_noteBox;
    QLabel *m_note;
    std::optional<TripHub> m_hub;
    bool m_hubSelected = false;
};

class TripDetailView : public QScrollArea
{
    Q_OBJECT
public:
    TripDetailView(Trip &trip, AppState &state, ModelContext &context, QWidget *parent = nullptr);
    ~TripDetailView() override;

    QLineEdit *nameField() const { return m_name; }
    QLabel *summaryLabel() const { return m_summary; }
    QPushButton *addHubButton() const { return m_addHub; }
    QPushButton *recalculateButton() const { return m_recalculate; }
    TripNearbySearch &nearby() const { return *m_nearby; }
    int dayCardCount() const { return int(m_cards.size()); }
    TripDayCard *dayCard(int index) const { return m_cards.at(size_t(index)); }
    // The card whose hub this is, or null.
    TripDayCard *cardOfHub(const QUuid &hub) const;
    // How many times the view has been brought up to date (tests check it never rebuilds).
    int refreshCount() const { return m_refreshes; }

    // Brings every text and card up to date with the stored trip.
    void refresh();
    void findNearby(const TripHub &hub);
    void chooseNearbyResult(const TripHub &hub, const FindResult &result);

private:
    Trip *trip() const;
    std::optional<TripHub> currentHub(const QUuid &id) const;
    TripDayCard *makeCard();

    AppState &m_state;
    ModelContext &m_context;
    PersistentIdentifier m_tripID;
    ObjectId m_tripObject = 0;
    TripNearbySearch *m_nearby;
    QLineEdit *m_name;
    QLabel *m_summary;
    QVBoxLayout *m_days;
    std::vector<TripDayCard *> m_cards;
    QPushButton *m_addHub;
    QPushButton *m_recalculate;
    int m_refreshes = 0;
};

} // namespace fq
