/*
 * Shows one trip as an editable name, a summary and a column of day cards, and turns clicks on the
 * cards into changes of the trip's hubs. TripDetailView keeps the trip's identifier and looks the
 * trip up when needed. Its refresh reads the trip, the settings, the selected hub, the place pin
 * and the nearby search, and gives each card a complete State. A TripDayCard changes nothing in
 * the store itself: it reports clicks through callbacks that makeCard sets. Those edit the trip or
 * the app's state, and a later refresh brings the result back to the cards.
 */
#include "trips/ui/tripdetailview.h"

#include "state/appstate.h"
#include "widgets/appcolors.h"
#include "widgets/cardframe.h"
#include "widgets/elidinglineedit.h"
#include "widgets/symbolicon.h"
#include "formats/coordinateformat.h"
#include "library/changeset.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "preferences/appsettings.h"
#include "trips/triphubediting.h"
#include "trips/tripnearby.h"
#include "trips/tripopening.h"
#include "trips/tripservices.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

namespace {

constexpr int detailSymbolSize = 14;

QLabel *symbolLabel(const QString &name, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The picture is drawn once, in the given colour and at the parent's pixel ratio of that
    // moment, so it suits colours that stay the same in light and dark.
    label->setPixmap(symbolPixmap(name, colour, detailSymbolSize, parent->devicePixelRatioF()));
    label->setFixedSize(detailSymbolSize, detailSymbolSize);
    return label;
}

SymbolView *secondarySymbol(const QString &name, QWidget *parent)
{
    auto *symbol = new SymbolView(name, detailSymbolSize, parent);
    AppColors::keepSecondaryText(symbol);
    return symbol;
}

void makeSecondary(QLabel *label, QFont font)
{
    label->setFont(font);
    AppColors::keepSecondaryText(label);
}

// Sets a label's text only when it differs, so an unchanged card costs no layout.
void setTextIfChanged(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// The row's fill on a card whose surroundings are `dark` or light: a faint shade of the text's
// colour, so it shows on either paper.
QString hubRowStyle(bool selected, bool dark)
{
    const QColor fill = selected ? AppColors::withOpacity(AppColors::lime(), 0.2)
                                 : AppColors::withOpacity(QColor(dark ? Qt::white : Qt::black), dark ? 0.08 : 0.05);
    // Naming hubRow in the selector keeps the fill off the labels and the button inside the row.
    // The alpha is written as a fraction with three decimals, so 0.2 becomes 0.200.
    return QStringLiteral("#hubRow { background-color: rgba(%1, %2, %3, %4); border-radius: 6px; }")
        .arg(fill.red())
        .arg(fill.green())
        .arg(fill.blue())
        .arg(QString::number(fill.alphaF(), 'f', 3));
}

} // namespace

// Builds the card's widgets once and without content; setState fills them and shows or hides the
// optional parts. This lets a card be used again for another day without building it anew.
TripDayCard::TripDayCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tripDayCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);
    m_card = new CardFrame(this);
    outer->addWidget(m_card);
    QVBoxLayout *column = m_card->contentLayout();
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("dayTitle"));
    m_title->setFont(AppFonts::headline());
    m_length = new QLabel(m_card);
    m_length->setObjectName(QStringLiteral("dayLength"));
    m_length->setFont(AppFonts::font(AppFonts::Role::body));
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_length);
    column->addLayout(header);

    m_places = new QLabel(m_card);
    m_places->setObjectName(QStringLiteral("dayPlaces"));
    m_places->setFont(AppFonts::callout());
    m_places->setWordWrap(true);
    // Place names are shown letter for letter. Left to itself, a QLabel guesses the format and
    // could take characters in a name for markup.
    m_places->setTextFormat(Qt::PlainText);
    column->addWidget(m_places);

    auto *stats = new QHBoxLayout;
    stats->setSpacing(12);
    auto *durationBox = new QHBoxLayout;
    durationBox->setSpacing(4);
    durationBox->addWidget(secondarySymbol(QStringLiteral("clock"), m_card));
    m_duration = new QLabel(m_card);
    m_duration->setObjectName(QStringLiteral("dayDuration"));
    makeSecondary(m_duration, AppFonts::caption());
    durationBox->addWidget(m_duration);
    stats->addLayout(durationBox);
    // Symbol and number share a widget so that a day without a climb can hide both at once.
    m_climbBox = new QWidget(m_card);
    auto *climbLayout = new QHBoxLayout(m_climbBox);
    climbLayout->setContentsMargins(0, 0, 0, 0);
    climbLayout->setSpacing(4);
    climbLayout->addWidget(secondarySymbol(QStringLiteral("arrow.up.right"), m_climbBox));
    m_climb = new QLabel(m_climbBox);
    m_climb->setObjectName(QStringLiteral("dayClimb"));
    makeSecondary(m_climb, AppFonts::caption());
    climbLayout->addWidget(m_climb);
    stats->addWidget(m_climbBox);
    stats->addStretch(1);
    column->addLayout(stats);

    m_times = new QLabel(m_card);
    m_times->setObjectName(QStringLiteral("dayTimes"));
    makeSecondary(m_times, AppFonts::caption());
    m_times->setWordWrap(true);
    column->addWidget(m_times);

    m_hubRow = new QWidget(m_card);
    m_hubRow->setObjectName(QStringLiteral("hubRow"));
    m_hubRow->setAttribute(Qt::WA_StyledBackground);
    m_hubRow->setCursor(Qt::PointingHandCursor);
    // A plain QWidget has no clicked signal, so the card watches the row's mouse events in
    // eventFilter.
    m_hubRow->installEventFilter(this);
    // A widget with a style sheet keeps the palette it had when the sheet was set: the card's
    // palette says when the appearance changes.
    AppColors::followPalette(m_card, [this] { restyleHubRow(); });
    auto *hubLayout = new QHBoxLayout(m_hubRow);
    hubLayout->setContentsMargins(6, 6, 6, 6);
    hubLayout->setSpacing(6);
    hubLayout->addWidget(symbolLabel(QStringLiteral("bed.double"), AppColors::lime(), m_hubRow));
    m_hubName = new QLabel(m_hubRow);
    m_hubName->setObjectName(QStringLiteral("hubName"));
    m_hubName->setTextFormat(Qt::PlainText);
    // With its width ignored, a long hub name doesn't push the card wider; the stretch below gives
    // the label whatever the symbol and the button leave.
    m_hubName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hubLayout->addWidget(m_hubName, 1);
    m_change = new QToolButton(m_hubRow);
    m_change->setObjectName(QStringLiteral("changeHub"));
    m_change->setText(tr("Change"));
    m_change->setAutoRaise(true);
    m_change->setPopupMode(QToolButton::InstantPopup);
    m_change->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_menu = new QMenu(m_change);
    // The menu is made once, while the hub behind the card can change with each setState. The
    // actions therefore read m_hub when they are triggered instead of capturing a hub here.
    m_moveToPin = m_menu->addAction(tr("Move to Map Pin"), this, [this] {
        if (m_hub && onMoveToPin)
            onMoveToPin(*m_hub);
    });
    m_moveToPin->setObjectName(QStringLiteral("moveToPin"));
    m_menu->addAction(tr("Nearby Towns and Campsites…"), this, [this] {
              if (m_hub && onFindNearby)
                  onFindNearby(*m_hub);
          })
        ->setObjectName(QStringLiteral("findNearby"));
    m_menu->addSeparator();
    QAction *remove = m_menu->addAction(tr("Delete Hub"), this, [this] {
        if (m_hub && onDeleteHub)
            onDeleteHub(*m_hub);
    });
    remove->setObjectName(QStringLiteral("deleteHub"));
    m_change->setMenu(m_menu);
    hubLayout->addWidget(m_change);
    column->addWidget(m_hubRow);

    m_nearbyList = new QWidget(m_card);
    m_nearbyList->setObjectName(QStringLiteral("nearbyList"));
    auto *nearbyLayout = new QVBoxLayout(m_nearbyList);
    nearbyLayout->setContentsMargins(0, 0, 0, 0);
    nearbyLayout->setSpacing(4);
    m_searching = new QProgressBar(m_nearbyList);
    m_searching->setObjectName(QStringLiteral("nearbySearching"));
    // A range from 0 to 0 makes the bar show activity without an amount, as the search reports no
    // progress.
    m_searching->setRange(0, 0);
    m_searching->setTextVisible(false);
    m_searching->setMaximumHeight(6);
    nearbyLayout->addWidget(m_searching);
    m_nothingFound = new QLabel(tr("No places found nearby."), m_nearbyList);
    m_nothingFound->setObjectName(QStringLiteral("nearbyEmpty"));
    makeSecondary(m_nothingFound, AppFonts::caption());
    nearbyLayout->addWidget(m_nothingFound);
    // The buttons are made in advance, as many as can be shown at most. showNearby then fills the
    // first ones and hides the rest, so new results create no widgets.
    for (int i = 0; i < TripNearby::shownCount; ++i) {
        auto *button = new QPushButton(m_nearbyList);
        button->setObjectName(QStringLiteral("nearbyResult"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(22);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(4, 2, 4, 2);
        row->setSpacing(6);
        auto *symbol = new SymbolView(QString(), detailSymbolSize, button);
        symbol->setObjectName(QStringLiteral("nearbySymbol"));
        auto *name = new QLabel(button);
        name->setObjectName(QStringLiteral("nearbyName"));
        name->setFont(AppFonts::caption());
        name->setTextFormat(Qt::PlainText);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *off = new QLabel(button);
        off->setObjectName(QStringLiteral("nearbyOff"));
        makeSecondary(off, AppFonts::caption());
        // These widgets lie on top of the button and would otherwise be the ones under the mouse;
        // letting events through makes the whole button react to pointing and clicking.
        for (QWidget *part : std::initializer_list<QWidget *>{symbol, name, off})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(symbol);
        row->addWidget(name, 1);
        row->addWidget(off);
        // The button's position is also the index into m_shownResults, which showNearby replaces
        // together with the button texts. The size test covers a button that has no result at the
        // moment.
        connect(button, &QPushButton::clicked, this, [this, i] {
            if (m_hub && onChooseResult && i < m_shownResults.size())
                onChooseResult(*m_hub, m_shownResults[i]);
        });
        nearbyLayout->addWidget(button);
        m_resultButtons.append(button);
    }
    column->addWidget(m_nearbyList);

    // The note belongs to the outer column and not to the frame, so it stands below the card's
    // box.
    m_noteBox = new QWidget(this);
    auto *noteLayout = new QHBoxLayout(m_noteBox);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(4);
    // Aligned to the top, the symbol stays beside the first line when the note wraps.
    noteLayout->addWidget(secondarySymbol(QStringLiteral("info.circle"), m_noteBox), 0, Qt::AlignTop);
    m_note = new QLabel(m_noteBox);
    m_note->setObjectName(QStringLiteral("dayNote"));
    makeSecondary(m_note, AppFonts::caption());
    m_note->setWordWrap(true);
    noteLayout->addWidget(m_note, 1);
    outer->addWidget(m_noteBox);
}

void TripDayCard::setState(const State &state)
{
    const TripDayCardContent &content = state.content;
    setTextIfChanged(m_title, content.title);
    setTextIfChanged(m_length, content.length);
    setTextIfChanged(m_places, content.places);
    setTextIfChanged(m_duration, content.duration);
    m_climbBox->setVisible(content.climb.has_value());
    setTextIfChanged(m_climb, content.climb.value_or(QString()));
    setTextIfChanged(m_times, content.times);
    // The hub is stored before the steps below because showNearby and the click handlers read
    // m_hub, not the state passed in.
    m_hub = content.hub;
    m_hubRow->setVisible(m_hub.has_value());
    if (m_hub)
        setTextIfChanged(m_hubName, m_hub->name);
    // Setting a style sheet makes Qt work out the row's style again, so it is done here only when
    // the selection really changes; changes of appearance come through followPalette.
    if (m_hubSelected != state.hubSelected) {
        m_hubSelected = state.hubSelected;
        restyleHubRow();
    }
    m_moveToPin->setEnabled(state.canMoveToPin);
    m_noteBox->setVisible(content.note.has_value());
    if (content.note)
        setTextIfChanged(m_note, *content.note);
    showNearby(state);
}

void TripDayCard::restyleHubRow()
{
    // The appearance is read from the inherited palette, since the row's own one may be out of
    // date once it has a style sheet.
    m_hubRow->setStyleSheet(hubRowStyle(m_hubSelected, AppColors::isDark(AppColors::inheritedPalette(m_hubRow))));
}

void TripDayCard::showNearby(const State &state)
{
    // The list belongs to a hub, so a day without one keeps it closed even if the state says it is
    // open.
    const bool open = m_hub && state.nearbyOpen;
    m_nearbyList->setVisible(open);
    if (!open)
        return;
    m_searching->setVisible(state.searching);
    // The message waits for the end of the search; an empty list while searching only means that
    // nothing has arrived yet.
    m_nothingFound->setVisible(!state.searching && state.nearby.isEmpty());
    const QList<FindResult> shown = state.nearby.mid(0, TripNearby::shownCount);
    // Refilling is skipped when results and units are unchanged and the first button's visibility
    // fits the list. That last test matters at the start: an empty result equals the initial
    // m_shownResults, so comparing lists alone would not reveal buttons that still have to be
    // hidden. Asking for visibility relative to m_nearbyList gives the right answer even while the
    // window is hidden.
    if (shown == m_shownResults && state.system == m_shownSystem && !m_resultButtons.isEmpty() &&
        m_resultButtons.first()->isVisibleTo(m_nearbyList) == !shown.isEmpty())
        return;
    m_shownResults = shown;
    m_shownSystem = state.system;
    for (qsizetype i = 0; i < m_resultButtons.size(); ++i) {
        QPushButton *button = m_resultButtons[i];
        if (i >= shown.size()) {
            button->hide();
            continue;
        }
        const FindResult &result = shown[i];
        QString offText;
        // The distance is optional; without one the label is cleared, so a value from an earlier
        // result cannot remain.
        if (result.offMeters) {
            const UnitText off = formatDistance(state.system, *result.offMeters);
            offText = off.first + QLatin1Char(' ') + off.second;
        }
        // The parts are found by the object names given in the constructor, and the results are
        // used without a null test, so the names in both places have to be changed together.
        button->findChild<SymbolView *>(QStringLiteral("nearbySymbol"))->setSymbol(result.symbol);
        button->findChild<QLabel *>(QStringLiteral("nearbyName"))->setText(result.name);
        button->findChild<QLabel *>(QStringLiteral("nearbyOff"))->setText(offText);
        // The button has no text of its own, only labels laid over it, so assistive tools need the
        // words set here, for example a name followed by a comma and its distance.
        button->setAccessibleName(offText.isEmpty() ? result.name : result.name + QStringLiteral(", ") + offText);
        button->setToolTip(result.subtitle);
        button->show();
    }
}

bool TripDayCard::eventFilter(QObject *watched, QEvent *event)
{
    // Acting on release follows the habit of buttons. The event is not consumed: the base class's
    // answer is returned, so normal handling goes on afterwards.
    if (watched == m_hubRow && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_hub && onSelectHub)
            onSelectHub(*m_hub);
    }
    return QWidget::eventFilter(watched, event);
}

TripDetailView::TripDetailView(Trip &trip, AppState &state, ModelContext &context, QWidget *parent)
    : QScrollArea(parent), m_state(state), m_context(context), m_tripID(trip.persistentIdentifier()),
      m_tripObject(trip.objectId())
{
    setObjectName(QStringLiteral("tripDetail"));
    // The scroll area sizes the body to its viewport, so the column follows the inspector's width
    // and only the height scrolls.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("tripDetailBody"));
    // The column takes the inspector's width; long texts wrap rather than widen it.
    body->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    // A long name ends in an ellipsis rather than being cut off at the column's edge.
    m_name = new ElidingLineEdit(body);
    m_name->setObjectName(QStringLiteral("tripName"));
    m_name->setPlaceholderText(tr("Trip name"));
    m_name->setFrame(false);
    QFont nameFont = AppFonts::title2();
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    // No field behind the name: a clear base, set in the palette rather than a style sheet, which
    // would keep the text's colour from before a change of appearance.
    AppColors::keepColours(m_name, {QPalette::Base}, [](bool) { return QColor(Qt::transparent); });
    // textEdited is sent for the user's typing and not for setText, so a name written by refresh
    // is not stored again as if it had been typed.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (Trip *shown = this->trip())
            shown->setName(text); // the store's autosave keeps it
    });
    column->addWidget(m_name);

    m_summary = new QLabel(body);
    m_summary->setObjectName(QStringLiteral("tripSummary"));
    makeSecondary(m_summary, AppFonts::font(AppFonts::Role::body));
    column->addWidget(m_summary);

    m_days = new QVBoxLayout;
    m_days->setSpacing(12);
    column->addLayout(m_days);

    auto *buttons = new QHBoxLayout;
    m_addHub = new QPushButton(tr("Add Hub"), body);
    m_addHub->setObjectName(QStringLiteral("addHub"));
    m_recalculate = new QPushButton(tr("Recalculate"), body);
    m_recalculate->setObjectName(QStringLiteral("recalculateHubs"));
    for (QPushButton *button : {m_addHub, m_recalculate}) {
        button->setFont(AppFonts::font(AppFonts::Role::footnote));
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    setWidget(body);

    // The trip is looked up at the click because it may have been deleted since the view was made.
    // The refresh afterwards does nothing in that case.
    connect(m_addHub, &QPushButton::clicked, this, [this] {
        if (Trip *shown = this->trip())
            TripHubEditing::addHub(*shown, m_context, m_state);
        refresh();
    });
    connect(m_recalculate, &QPushButton::clicked, this, [this] {
        if (Trip *shown = this->trip())
            TripHubEditing::recalculateHubs(*shown, m_context, m_state);
        refresh();
    });

    // The search is given a function instead of a finished place search, so the shared services
    // are consulted when it is called. Without a configured service the function returns a null
    // pointer.
    m_nearby = new TripNearbySearch(
        [] {
            const TripPlannerServices &services = TripPlannerServices::shared();
            return services.placeSearch ? services.placeSearch() : std::shared_ptr<TripPlaceSearch>();
        },
        this);
    connect(m_nearby, &TripNearbySearch::changed, this, &TripDetailView::refresh);

    connect(&m_context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
        const Trip *shown = this->trip();
        if (!shown)
            return;
        // The trip's present route is asked for at each notice, so a route assigned later is
        // followed as well. A value of 0 stands for no route and is not looked up in the changes.
        const ObjectId route = shown->route() ? shown->route()->objectId() : 0;
        if (changes.touches(m_tripObject) || (route && changes.touches(route)))
            refresh();
    });
    // The loop works because both signals have the same type; a signal with another signature
    // needs a connect of its own.
    for (auto signal : {&AppState::selectedHubIDChanged, &AppState::placePinChanged})
        connect(&m_state, signal, this, &TripDetailView::refresh);
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this, &TripDetailView::refresh);
    // The first filling comes last, since refresh uses the name field, the card column and
    // m_nearby created above.
    refresh();
}

TripDetailView::~TripDetailView() = default;

Trip *TripDetailView::trip() const
{
    return tripWithID(m_context, m_tripID);
}

// Finds the hub by its id and returns a copy, so the caller's hub stays usable while the trip's
// list of hubs is being edited.
std::optional<TripHub> TripDetailView::currentHub(const QUuid &id) const
{
    if (const Trip *shown = trip()) {
        for (const TripHub &hub : shown->hubs()) {
            if (hub.id == id)
                return hub;
        }
    }
    return std::nullopt;
}

TripDayCard *TripDetailView::makeCard()
{
    auto *card = new TripDayCard(widget());
    // The menu acts on the hub as it is stored now, not as it was when the card was drawn.
    auto withTrip = [this](const TripHub &hub, auto action) {
        // If the trip or the hub is gone, the action is left out but the refresh still runs, so an
        // outdated card is corrected. The hub is copied because the argument refers to the card's
        // own m_hub, which a refresh during the action can overwrite.
        Trip *shown = trip();
        const std::optional<TripHub> current = currentHub(hub.id);
        if (shown && current)
            action(*shown, *current);
        // Show the change now rather than on the store's notice a moment later.
        refresh();
    };
    card->onSelectHub = [this](const TripHub &hub) { TripHubEditing::selectHub(hub, m_state); };
    // withTrip is captured by value because the callback is kept by the card long after this
    // function and its local variables have ended.
    card->onMoveToPin = [this, withTrip](const TripHub &hub) {
        withTrip(hub, [this](Trip &shown, const TripHub &current) {
            TripHubEditing::moveHubToPlacePin(shown, current, m_context, m_state);
        });
    };
    card->onFindNearby = [this](const TripHub &hub) { findNearby(hub); };
    card->onDeleteHub = [this, withTrip](const TripHub &hub) {
        withTrip(hub, [this](Trip &shown, const TripHub &current) {
            TripHubEditing::deleteHub(shown, current.id, m_context, m_state);
        });
    };
    card->onChooseResult = [this](const TripHub &hub, const FindResult &result) { chooseNearbyResult(hub, result); };
    return card;
}

void TripDetailView::findNearby(const TripHub &hub)
{
    const Trip *shown = trip();
    if (!shown)
        return;
    // The stored hub is preferred for its present position; the card's copy serves only when the
    // trip no longer has a hub with that id.
    m_nearby->findNearby(currentHub(hub.id).value_or(hub), tripLine(*shown));
}

void TripDetailView::chooseNearbyResult(const TripHub &hub, const FindResult &result)
{
    Trip *shown = trip();
    const std::optional<TripHub> current = currentHub(hub.id);
    // Without a trip or a hub to move, the choice is dropped and the list of places stays as it
    // is.
    if (!shown || !current)
        return;
    TripHubEditing::moveHub(*shown, *current, result.name, result.latitude, result.longitude, m_context, m_state);
    m_nearby->close(); // refreshes the view
}

TripDayCard *TripDetailView::cardOfHub(const QUuid &hub) const
{
    // The cards are compared by the hub they were last given, so a hub added since the last
    // refresh is not found.
    for (TripDayCard *card : m_cards) {
        if (card->hub() && card->hub()->id == hub)
            return card;
    }
    return nullptr;
}

void TripDetailView::refresh()
{
    const Trip *shown = trip();
    if (!shown)
        return; // the inspector replaces the view once the trip is gone
    ++m_refreshes;
    // Typing writes the name into the trip; only a name changed elsewhere is written back.
    if (m_name->text() != shown->name()) {
        // setText moves the cursor to the end. Doing it while the texts agree would pull the
        // cursor away from a user typing in the middle of the name.
        m_name->setText(shown->name());
        // A name longer than the column shows its beginning until the user edits it.
        if (!m_name->hasFocus())
            m_name->setCursorPosition(0);
    }

    const MeasurementSystem system = AppSettings::shared().measurementSystem();
    // The travel speed depends on the trip's profile, and it is read again on each refresh
    // together with the units, so changed settings appear in the day texts.
    const double speed = TripPlannerServices::shared().speedKmh(tripProfile(*shown));
    const TripDetailContent content = tripDetailContent(*shown, speed, system);
    setTextIfChanged(m_summary, content.summary);

    // Cards are removed and added at the end only, so card i stands for day i. Going from five
    // days to three deletes the last two, and the loop below gives the remaining ones their new
    // content.
    while (m_cards.size() > size_t(content.days.size())) {
        delete m_cards.back();
        m_cards.pop_back();
    }
    while (m_cards.size() < size_t(content.days.size())) {
        TripDayCard *card = makeCard();
        m_days->addWidget(card);
        card->show(); // at once, not on the layout's next turn
        m_cards.push_back(card);
    }
    const std::optional<QUuid> selectedHub = m_state.selectedHubID();
    const bool hasPin = m_state.placePin().has_value();
    for (qsizetype i = 0; i < content.days.size(); ++i) {
        TripDayCard::State state;
        state.content = content.days[i];
        // This refers to the hub inside state.content, so the content has to be assigned first and
        // must not be replaced while the reference is in use.
        const std::optional<TripHub> &hub = state.content.hub;
        // The test for a hub comes first because hub->id needs one. With nothing selected, an
        // empty optional never equals one holding an id, so no row is marked.
        state.hubSelected = hub && selectedHub == std::optional(hub->id);
        state.canMoveToPin = hasPin;
        // The search knows one hub at a time, so opening the list for another hub closes it on the
        // card that had it. Cards that are not open keep the state's default results.
        state.nearbyOpen = hub && m_nearby->nearbyHub() == std::optional(hub->id);
        if (state.nearbyOpen) {
            state.searching = m_nearby->isSearching();
            state.nearby = m_nearby->nearby();
        }
        state.system = system;
        m_cards[size_t(i)]->setState(state);
    }
}

} // namespace fq
