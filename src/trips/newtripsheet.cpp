/*
 * Shows the wizard's four pages and keeps them in step with NewTripModel. An edit goes from a
 * widget's signal to a setter of the model, whose changed() signal brings control back to
 * update(), which writes the whole state into the widgets again. While that runs, m_updating keeps
 * the widgets' own signals from being taken for edits. build() must come before the first
 * update(), since that touches widgets from every page. A finished planning run calls the caller's
 * function first and then closes the sheet, if it is still there.
 */
#include "trips/newtripsheet.h"

#include "formats/unittext.h"
#include "preferences/apikeyfile.h"
#include "preferences/appsettings.h"
#include "widgets/appcolors.h"
#include "widgets/busyspinner.h"
#include "widgets/symbolicon.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace fq {

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    label->setFont(font);
    return label;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text, so that characters which look like markup are shown as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    AppColors::keepSecondaryText(label);
    return label;
}

// Changes one role in a copy of the label's palette, so its other colours stay as they were.
void setInk(QLabel *label, const QColor &ink)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
}

} // namespace

// The model is a child of the sheet and is destroyed with it; a planning run under way holds only
// a guarded pointer and carries on. The pin is kept as a function and asked for each time, because
// it can change while the sheet is open.
NewTripSheet::NewTripSheet(ModelContext &context, std::function<std::optional<PlacePin>()> pin,
                           NewTripModel::Created created, QWidget *parent, TripPlannerServices services)
    : QDialog(parent), m_model(new NewTripModel(context, std::move(services), this)), m_pin(std::move(pin)),
      m_created(std::move(created))
{
    setObjectName(QStringLiteral("newTripSheet"));
    setWindowTitle(QStringLiteral("New Trip"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 440);
    // Comes before the connections below: update() uses the widgets created here without checking
    // them for null.
    build();
    connect(m_model, &NewTripModel::changed, this, &NewTripSheet::update);
    // The step names and marks take the colours of the sheet's appearance, again when it changes.
    AppColors::followPalette(this, [this] { update(); });
}

// Read from the settings at each use and not stored, so a changed unit shows at the next update
// and is the one used for planning.
MeasurementSystem NewTripSheet::system() const
{
    return AppSettings::shared().measurementSystem();
}

std::optional<QString> NewTripSheet::openRouteServiceKey()
{
    // Read afresh each time; passed on as stored, never shown.
    const QString key = APIKeyFile::shared().key(APIKeyKind::openRouteService);
    // An empty key counts as no key, so the services need to deal with one kind of absence only.
    return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

void NewTripSheet::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto *indicator = new QHBoxLayout;
    indicator->setSpacing(8);
    const QStringList names = NewTripModel::stepNames();
    for (int i = 0; i < names.size(); ++i) {
        auto *label = new QLabel(QString::number(i + 1) + QStringLiteral(". ") + names[i], this);
        // Object names count from 0 like the model's steps, while the text counts from 1: the
        // label "2. Start and end" is named step1.
        label->setObjectName(QStringLiteral("step%1").arg(i));
        m_stepLabels.append(label);
        indicator->addWidget(label);
    }
    indicator->addStretch();
    layout->addLayout(indicator);

    // The order of the pages must match the model's step numbers, because update() uses the step
    // as the page index and the model holds back step 1 until both places are set.
    m_steps = new QStackedWidget(this);
    m_steps->addWidget(activityStep());
    m_steps->addWidget(placesStep());
    m_steps->addWidget(daysStep());
    m_steps->addWidget(readyStep());
    layout->addWidget(m_steps, 1);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setTextFormat(Qt::PlainText); // names and messages from servers are shown as text
    m_error->setWordWrap(true);
    AppColors::keepColours(m_error, {QPalette::WindowText},
                           [](bool dark) { return AppColors::errorText(dark); });
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Buttons in a QDialog are candidates for the Return key unless this is switched off. Cancel,
    // Back and the buttons in the place rows opt out, which leaves Return to Next and Create Trip.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch();
    m_back = new QPushButton(QStringLiteral("Back"), this);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setAutoDefault(false);
    connect(m_back, &QPushButton::clicked, m_model, &NewTripModel::back);
    buttons->addWidget(m_back);
    m_next = new QPushButton(QStringLiteral("Next"), this);
    m_next->setObjectName(QStringLiteral("next"));
    connect(m_next, &QPushButton::clicked, m_model, &NewTripModel::next);
    buttons->addWidget(m_next);
    m_create = new QPushButton(QStringLiteral("Create Trip"), this);
    m_create->setObjectName(QStringLiteral("create"));
    // Planning can outlast the sheet, so the callback captures a guarded pointer to it and its own
    // copy of the caller's function; reading m_created later could reach a destroyed object.
    connect(m_create, &QPushButton::clicked, this, [this] {
        QPointer<NewTripSheet> sheet(this);
        NewTripModel::Created created = m_created;
        m_model->createTrip(system(), openRouteServiceKey(),
                            [sheet, created](PersistentIdentifier trip, std::optional<QString> notice) {
                                if (created)
                                    created(trip, notice);
                                // Checked only after the caller's function has run, since that
                                // function may itself have closed and destroyed the sheet.
                                if (sheet)
                                    sheet->accept();
                            });
    });
    buttons->addWidget(m_create);
    layout->addLayout(buttons);
}

QWidget *NewTripSheet::activityStep()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(heading(QStringLiteral("What kind of trip?"), page));
    auto *row = new QFormLayout;
    m_activity = new QComboBox(page);
    m_activity->setObjectName(QStringLiteral("activity"));
    // The profile is stored as the item's data, so the order of the list is free to differ from
    // the enum's values. Both directions, here and in update(), go through that data and not
    // through the index.
    for (RouteProfile profile : allRouteProfiles())
        m_activity->addItem(symbolIcon(routeProfileSymbolName(profile)), routeProfileLabel(profile),
                            int(profile));
    // Connected after the list is filled: the first item added becomes the current one and would
    // otherwise overwrite the model's activity. The index is -1 when no item is current.
    connect(m_activity, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updating && index >= 0)
            m_model->setActivity(RouteProfile(m_activity->itemData(index).toInt()));
    });
    row->addRow(QStringLiteral("Activity"), m_activity);
    layout->addLayout(row);
    // Stays empty until update() fills it, and is hidden while the chosen activity has nothing to
    // report.
    m_notice = caption({}, page);
    m_notice->setObjectName(QStringLiteral("activityNotice"));
    layout->addWidget(m_notice);
    layout->addStretch();
    return page;
}

// Builds the same row for start and end; only the object names, the label and the members that
// receive the widgets differ. update() and eventFilter() find the row's widgets through those
// members, so a new widget that needs refreshing must be stored there as well.
QWidget *NewTripSheet::placeRow(NewTripModel::Row row)
{
    const bool isStart = row == NewTripModel::Row::start;
    auto *widget = new QWidget(this);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(isStart ? QStringLiteral("Start") : QStringLiteral("End"), widget);
    label->setFixedWidth(40);
    layout->addWidget(label);
    auto *field = new QLineEdit(widget);
    field->setObjectName(isStart ? QStringLiteral("startText") : QStringLiteral("endText"));
    field->setPlaceholderText(QStringLiteral("Innsbruck"));
    // textEdited comes from typing only, not from setText(), so this connection needs no
    // m_updating check.
    connect(field, &QLineEdit::textEdited, this,
            [this, row](const QString &text) { m_model->setText(row, text); });
    // Return resolves the field's place and stays on the page (eventFilter): passed on, it would
    // also press Next before a search answers, and its failure would be told on a page left behind.
    field->installEventFilter(this);
    layout->addWidget(field, 1);
    auto *search = new QPushButton(QStringLiteral("Search"), widget);
    search->setObjectName(isStart ? QStringLiteral("startSearch") : QStringLiteral("endSearch"));
    search->setAutoDefault(false);
    // Takes the same path as Return in the field: resolvePlace() with the text as it stands now.
    connect(search, &QPushButton::clicked, this,
            [this, row, field] { m_model->resolvePlace(row, field->text()); });
    layout->addWidget(search);
    auto *pin = new QPushButton(QStringLiteral("Use Map Pin"), widget);
    pin->setObjectName(isStart ? QStringLiteral("startPin") : QStringLiteral("endPin"));
    pin->setAutoDefault(false);
    // The pin is asked for at the moment of the click. A missing pin function counts as no pin,
    // which the model ignores.
    connect(pin, &QPushButton::clicked, this,
            [this, row] { m_model->useMapPin(row, m_pin ? m_pin() : std::nullopt); });
    layout->addWidget(pin);
    auto *mark = new QLabel(widget);
    mark->setObjectName(isStart ? QStringLiteral("startMark") : QStringLiteral("endMark"));
    mark->setFixedWidth(18);
    layout->addWidget(mark);
    // In the mark's place while the row's place search runs.
    auto *busy = new BusySpinner(14, widget);
    // As wide as the mark it replaces, so the row does not shift when a search starts or ends.
    busy->setFixedWidth(mark->width());
    busy->setObjectName(isStart ? QStringLiteral("startBusy") : QStringLiteral("endBusy"));
    busy->setToolTip(QStringLiteral("Searching…"));
    busy->hide();
    layout->addWidget(busy);
    (isStart ? m_startText : m_endText) = field;
    (isStart ? m_startMark : m_endMark) = mark;
    (isStart ? m_startBusy : m_endBusy) = busy;
    (isStart ? m_startPin : m_endPin) = pin;
    return widget;
}

QWidget *NewTripSheet::placesStep()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(heading(QStringLiteral("Where from and to?"), page));
    layout->addWidget(placeRow(NewTripModel::Row::start));
    layout->addWidget(placeRow(NewTripModel::Row::end));
    layout->addWidget(
        caption(QStringLiteral("Type a place or coordinates and press Return, or use the pin from map "
                               "search or right-click What's here?."),
                page));
    layout->addStretch();
    return page;
}

QWidget *NewTripSheet::daysStep()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(heading(QStringLiteral("How long are the days?"), page));
    auto *form = new QFormLayout;
    m_firstDay = new QDateEdit(page);
    m_firstDay->setObjectName(QStringLiteral("firstDay"));
    m_firstDay->setCalendarPopup(true);
    // The editor knows only the day, so the time is taken over from the model's present start
    // date; otherwise a change of day would lose it.
    connect(m_firstDay, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (!m_updating)
            m_model->setStartDate(QDateTime(date, m_model->startDate().time()));
    });
    form->addRow(QStringLiteral("First day"), m_firstDay);
    m_leave = new QTimeEdit(page);
    m_leave->setObjectName(QStringLiteral("leave"));
    m_leave->setDisplayFormat(QStringLiteral("HH:mm"));
    // The reverse of the first day: here the date is kept and only the time replaced.
    connect(m_leave, &QTimeEdit::timeChanged, this, [this](QTime time) {
        if (!m_updating)
            m_model->setDeparture(QDateTime(m_model->departure().date(), time));
    });
    form->addRow(QStringLiteral("Leave each day at"), m_leave);
    // Radio buttons that share a parent exclude each other. Their own container keeps this pair
    // apart from any added to the page later.
    auto *segments = new QWidget(page);
    auto *segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    m_hoursSegment = new QRadioButton(QStringLiteral("Hours"), segments);
    m_hoursSegment->setObjectName(QStringLiteral("byHours"));
    m_distanceSegment = new QRadioButton(QStringLiteral("Distance"), segments);
    m_distanceSegment->setObjectName(QStringLiteral("byDistance"));
    segmentLayout->addWidget(m_hoursSegment);
    segmentLayout->addWidget(m_distanceSegment);
    segmentLayout->addStretch();
    // One connection serves both buttons: choosing Distance switches Hours off, and toggled(false)
    // then tells the model to limit by distance.
    connect(m_hoursSegment, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_updating)
            m_model->setByHours(on);
    });
    form->addRow(QStringLiteral("Limit each day by"), segments);
    layout->addLayout(form);

    auto *stepper = new QHBoxLayout;
    m_limitTitle = new QLabel(page);
    m_limitTitle->setObjectName(QStringLiteral("limitTitle"));
    stepper->addWidget(m_limitTitle);
    m_hours = new QDoubleSpinBox(page);
    m_hours->setObjectName(QStringLiteral("hours"));
    // The limits and the step repeat those of NewTripModel::setHours() and must change together
    // with them. Setting the range lifts the box from 0 to 1 and emits valueChanged, which is why
    // the connection is made only afterwards; earlier, it would replace the model's 6 hours.
    m_hours->setRange(1, 14);
    m_hours->setSingleStep(0.5);
    m_hours->setDecimals(1);
    connect(m_hours, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (!m_updating)
            m_model->setHours(value);
    });
    stepper->addWidget(m_hours);
    m_distance = new QSpinBox(page);
    m_distance->setObjectName(QStringLiteral("distance"));
    // Matches the limits in NewTripModel::setDistance(). Here too the range moves the value, from
    // 0 to 10, before anything is connected.
    m_distance->setRange(10, 1000);
    m_distance->setSingleStep(10);
    connect(m_distance, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_updating)
            m_model->setDistance(value);
    });
    stepper->addWidget(m_distance);
    stepper->addStretch();
    layout->addLayout(stepper);
    layout->addStretch();
    return page;
}

QWidget *NewTripSheet::readyStep()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(heading(QStringLiteral("Ready to plan"), page));
    m_summary = new QLabel(page);
    m_summary->setObjectName(QStringLiteral("summary"));
    // The summary contains place names that were typed or came from a search, so nothing in them
    // may be read as markup.
    m_summary->setTextFormat(Qt::PlainText);
    layout->addWidget(m_summary);
    layout->addWidget(
        caption(QStringLiteral("Fernquarry routes it, then suggests an overnight hub at the end of each "
                               "day. You can move any hub afterwards; later days are recalculated."),
                page));
    layout->addStretch();
    return page;
}

bool NewTripSheet::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested first, because only a key event may be cast to QKeyEvent.
    if (event->type() == QEvent::KeyPress && (watched == m_startText || watched == m_endText)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Qt reports the main Return key and the one on the number pad as two different keys.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const auto row = watched == m_startText ? NewTripModel::Row::start : NewTripModel::Row::end;
            m_model->resolvePlace(row, static_cast<QLineEdit *>(watched)->text());
            // Ends the key's journey here, so the dialog does not see it and press its default
            // button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The model has no signal for the map's pin, so whoever changes the pin has to call this for the
// pin buttons to follow.
void NewTripSheet::refreshPin()
{
    update();
}

// Writes the complete state each time, so the order in which changes happened does not matter. It
// hides QWidget::update(): calling update() on this class refreshes from the model and does not
// just schedule a repaint.
void NewTripSheet::update()
{
    // Without this flag, a setter below that changes a widget would report an edit, and the model
    // would answer with another changed() while the remaining widgets still show old values.
    m_updating = true;
    const NewTripModel &model = *m_model;
    const int step = model.step();
    const QPalette colours = palette();
    const QColor accent = AppColors::limeText(AppColors::isDark(colours));
    for (int i = 0; i < m_stepLabels.size(); ++i) {
        QFont font = m_stepLabels[i]->font();
        font.setBold(i == step);
        m_stepLabels[i]->setFont(font);
        setInk(m_stepLabels[i], i == step ? accent : colours.color(QPalette::PlaceholderText));
    }
    m_steps->setCurrentIndex(step);

    // findData() compares the stored integers, which is why the profile is converted here exactly
    // as it was when the list was filled.
    m_activity->setCurrentIndex(m_activity->findData(int(model.activity())));
    // The key is read afresh each time: one added in Settings meanwhile counts at once.
    const auto notice = model.services().unavailableNotice(model.activity(), openRouteServiceKey());
    m_notice->setText(notice.value_or(QString()));
    m_notice->setVisible(notice.has_value());

    // The pin buttons are usable only while a pin exists. The function is tested before it is
    // called, since calling an empty std::function throws.
    const bool hasPin = m_pin && m_pin().has_value();
    for (auto row : {NewTripModel::Row::start, NewTripModel::Row::end}) {
        const bool isStart = row == NewTripModel::Row::start;
        QLineEdit *field = isStart ? m_startText : m_endText;
        // Text typed by the user comes back from the model unchanged. Setting it again would move
        // the cursor to the end, so a correction in the middle of a word would jump away after one
        // letter.
        if (field->text() != model.text(row))
            field->setText(model.text(row));
        QLabel *mark = isStart ? m_startMark : m_endMark;
        const bool set = model.place(row).has_value();
        mark->setText(set ? QStringLiteral("✔") : QStringLiteral("○"));
        setInk(mark, set ? accent : colours.color(QPalette::WindowText));
        // Only one of the two is visible: the spinner while any search of the row runs, otherwise
        // the mark. A place set earlier is therefore hidden during a new search, not lost.
        const bool searching = model.isSearching(row);
        mark->setVisible(!searching);
        (isStart ? m_startBusy : m_endBusy)->setVisible(searching);
        (isStart ? m_startPin : m_endPin)->setEnabled(hasPin);
    }

    m_firstDay->setDate(model.startDate().date());
    m_leave->setTime(model.departure().time());
    // Qt does not let the checked button of an exclusive pair be unchecked directly. When the
    // model changes to distance, this call has no effect, and checking the other button on the
    // next line is what switches this one off.
    m_hoursSegment->setChecked(model.byHours());
    m_distanceSegment->setChecked(!model.byHours());
    m_hours->setValue(model.hours());
    // The model rounds to tens, so the conversion to int loses nothing.
    m_distance->setValue(int(model.distance()));
    m_hours->setVisible(model.byHours());
    m_distance->setVisible(!model.byHours());
    // Only the unit's name depends on the setting; the number is not converted. 250 reads as "250
    // km a day" or "250 mi a day", and dayLimit() takes it in that same unit.
    const QString unit =
        system() == MeasurementSystem::imperial ? QStringLiteral("mi") : QStringLiteral("km");
    QString limit;
    if (model.byHours())
        limit =
            QStringLiteral("At most ") + unittext::fixed(model.hours(), 1) + QStringLiteral(" hours a day");
    else
        limit =
            QString::number(qRound(model.distance())) + QLatin1Char(' ') + unit + QStringLiteral(" a day");
    m_limitTitle->setText(limit);

    m_summary->setText(model.summary());
    // Emptied as well as hidden when there is no error, so no old message is left in the label.
    m_error->setText(model.error().value_or(QString()));
    m_error->setVisible(model.error().has_value());

    // The steps run from 0 to 3: Back is missing on the first page, and on the last one Create
    // Trip takes the place of Next.
    m_back->setVisible(step > 0);
    m_next->setVisible(step < 3);
    m_next->setEnabled(model.canAdvance());
    // The default button moves along with the page, so that Return presses the one that is
    // visible: Next on steps 0 to 2, Create Trip on step 3.
    m_next->setDefault(step < 3);
    m_create->setVisible(step == 3);
    m_create->setDefault(step == 3);
    // Goes with the model's own busy check. The button becomes usable again after a failed run,
    // when the model clears the flag and emits changed().
    m_create->setEnabled(!model.busy());
    m_create->setText(model.busy() ? QStringLiteral("Building…") : QStringLiteral("Create Trip"));
    // Must be reached on every path through this method. A return added further up would leave the
    // flag set, and most edits made in the sheet would be ignored from then on.
    m_updating = false;
}

} // namespace fq
