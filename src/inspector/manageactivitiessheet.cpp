/*
 * A dialog with a list of activities on the left and a form for the selected one on the right.
 * Data runs in a loop: a control calls ManageActivitiesModel, the model's valuesChanged or
 * selectedChanged signal runs refresh(), and refresh() writes the stored values back into the
 * controls. Typed numbers take a longer way, through commitSpeed() and commitVehicle(), which
 * parse the text and redraw the form themselves when an entry is refused. The measurement system
 * of AppSettings decides how values are shown and how typed ones are read.
 */
#include "inspector/manageactivitiessheet.h"

#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"
#include "preferences/appsettings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace fq {

namespace {

// A number field that takes its entry on Return or when focus leaves it, and only when the user
// typed something. Return is the field's own: it does not press the sheet's default button too.
class NumberField : public QLineEdit
{
public:
    NumberField(std::function<void()> commit, QWidget *parent) : QLineEdit(parent), m_commit(std::move(commit))
    {
        setFixedWidth(70);
        setAlignment(Qt::AlignRight);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Covers both the main Return key and the keypad's Enter. Without the early return the key
        // would travel on to the dialog, which would click the default button and close the sheet.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            take();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        take();
        QLineEdit::focusOutEvent(event);
    }

private:
    void take()
    {
        // Typing sets the modified flag and setText() clears it, so text written by refresh() is
        // never committed. Tabbing through a field therefore does not parse a number formatted for
        // display back over the stored one.
        if (!isModified())
            return;
        // Cleared before the callback, so an entry taken on Return is not taken a second time when
        // focus then leaves the field.
        setModified(false);
        m_commit();
    }
    std::function<void()> m_commit;
};

QLabel *secondaryText(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // A palette role rather than a fixed colour, so the label follows a change of palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Adding the field and the unit to the row moves them under the new box, whatever parent they were
// created with. The stretch keeps the unit right beside its field.
QWidget *fieldWithUnit(QLineEdit *field, QLabel *unit, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(field);
    row->addWidget(unit);
    row->addStretch();
    return box;
}

} // namespace

QString ManageActivitiesSheet::offRoadCaption()
{
    return tr("Straight lines between points: no routing service covers off-road tracks.");
}

QString ManageActivitiesSheet::directCaption()
{
    return tr("Straight lines between points.");
}

QString ManageActivitiesSheet::vehicleCaption()
{
    return tr("Used by OpenRouteService truck routing to avoid low bridges and weight limits.");
}

// Both settings objects are held by reference here or passed on to the model, so they are expected
// to outlive the sheet; the model itself is the sheet's child. The connections come after the
// widgets are built, and refresh() comes last because it touches nearly all of them.
ManageActivitiesSheet::ManageActivitiesSheet(ActivitySettings &settings, AppSettings &appSettings, QWidget *parent)
    : QDialog(parent), m_appSettings(appSettings), m_model(new ManageActivitiesModel(settings, this))
{
    setObjectName(QStringLiteral("manageActivitiesSheet"));
    setWindowTitle(tr("Activities"));
    setFixedSize(620, 440);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The fourteen activities.
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("activityList"));
    m_list->setFixedWidth(200);
    m_list->setFrameShape(QFrame::NoFrame);
    for (RouteProfile profile : allRouteProfiles()) {
        auto *item = new QListWidgetItem(symbolIcon(routeProfileSymbolName(profile)), routeProfileLabel(profile));
        item->setData(Qt::UserRole, routeProfileRawValue(profile));
        m_list->addItem(item);
    }
    // The enum value is used as the row, so the order of the enum must match allRouteProfiles().
    // The list is not connected yet, so this does not call select().
    m_list->setCurrentRow(int(m_model->selected()));
    outer->addWidget(m_list);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    // The form of the selected activity.
    auto *form = new QWidget(this);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    m_activitySection = new QGroupBox(form);
    auto *activityRows = new QFormLayout(m_activitySection);
    m_speed = new NumberField([this] { commitSpeed(); }, m_activitySection);
    m_speed->setObjectName(QStringLiteral("averageSpeedField"));
    m_speedUnit = secondaryText(QString(), font(), m_activitySection);
    activityRows->addRow(tr("Average speed"), fieldWithUnit(m_speed, m_speedUnit, m_activitySection));
    m_avoidMotorways = new QCheckBox(tr("Avoid motorways"), m_activitySection);
    m_avoidTolls = new QCheckBox(tr("Avoid tolls"), m_activitySection);
    activityRows->addRow(m_avoidMotorways);
    activityRows->addRow(m_avoidTolls);
    m_routingCaption = secondaryText(QString(), AppFonts::caption(), m_activitySection);
    m_routingCaption->setWordWrap(true);
    activityRows->addRow(m_routingCaption);
    column->addWidget(m_activitySection);

    m_vehicleSection = new QGroupBox(tr("Vehicle"), form);
    auto *vehicleRows = new QFormLayout(m_vehicleSection);
    const std::array<std::pair<VehicleField, QString>, 4> rows{{{VehicleField::height, tr("Height")},
                                                                {VehicleField::weight, tr("Weight")},
                                                                {VehicleField::length, tr("Length")},
                                                                {VehicleField::width, tr("Width")}}};
    for (const auto &[field, title] : rows) {
        // A structured binding cannot be captured by a lambda before C++20, hence the plain copy.
        const VehicleField which = field;
        auto *edit = new NumberField([this, which] { commitVehicle(which); }, m_vehicleSection);
        // The slot is the enum value, not the position in the table above: the table sets the
        // order on screen, and the four values must lie in 0 to 3.
        m_vehicle[int(field)] = edit;
        m_vehicleUnit[int(field)] = secondaryText(QString(), font(), m_vehicleSection);
        vehicleRows->addRow(title, fieldWithUnit(edit, m_vehicleUnit[int(field)], m_vehicleSection));
    }
    auto *vehicleNote = secondaryText(vehicleCaption(), AppFonts::caption(), m_vehicleSection);
    vehicleNote->setWordWrap(true);
    vehicleRows->addRow(vehicleNote);
    column->addWidget(m_vehicleSection);
    column->addStretch();

    auto *buttons = new QHBoxLayout;
    m_restore = new QPushButton(tr("Restore Defaults"), form);
    // Push buttons in a dialog are auto-default, so with focus on this one Return would restore
    // the defaults. Turned off, Return stays with "Done".
    m_restore->setAutoDefault(false);
    m_done = new QPushButton(tr("Done"), form);
    m_done->setDefault(true);
    buttons->addWidget(m_restore);
    buttons->addStretch();
    buttons->addWidget(m_done);
    column->addLayout(buttons);
    outer->addWidget(form, 1);

    // The row is -1 when the list has no current item, hence the lower bound.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < routeProfileCount)
            m_model->select(allRouteProfiles().at(row));
    });
    // clicked, not toggled: setChecked() in refresh() emits toggled, which would send values just
    // read from the model back to it.
    connect(m_avoidMotorways, &QCheckBox::clicked, m_model, &ManageActivitiesModel::setAvoidMotorways);
    connect(m_avoidTolls, &QCheckBox::clicked, m_model, &ManageActivitiesModel::setAvoidTolls);
    connect(m_restore, &QPushButton::clicked, m_model, &ManageActivitiesModel::restoreDefaults);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_model, &ManageActivitiesModel::valuesChanged, this, &ManageActivitiesSheet::refresh);
    connect(m_model, &ManageActivitiesModel::selectedChanged, this, &ManageActivitiesSheet::refresh);
    connect(&m_appSettings, &AppSettings::measurementSystemChanged, this, &ManageActivitiesSheet::refresh);
    refresh();
}

// Can be run at any time and any number of times: it reads the model and the units afresh and
// writes to the widgets alone. Text still being typed is replaced by the stored value.
void ManageActivitiesSheet::refresh()
{
    const MeasurementSystem system = m_appSettings.measurementSystem();
    const RouteProfile profile = m_model->selected();
    const ActivityDefaults &values = m_model->values();

    m_activitySection->setTitle(routeProfileLabel(profile));
    m_speed->setText(ActivityUnits::formatNumber(ActivityUnits::shownSpeed(values.speedKmh, system), 1));
    m_speedUnit->setText(ActivityUnits::speedUnit(system));

    // The two checkboxes and the caption take each other's place: a routable activity shows the
    // choices, the others show why there are none.
    const bool routable = isRoutable(profile);
    m_avoidMotorways->setVisible(routable);
    m_avoidTolls->setVisible(routable);
    m_avoidMotorways->setChecked(values.avoidMotorways);
    m_avoidTolls->setChecked(values.avoidTolls);
    m_routingCaption->setVisible(!routable);
    m_routingCaption->setText(profile == RouteProfile::direct ? directCaption()
                              : isOffRoad(profile)            ? offRoadCaption()
                                                              : QString());

    // The fields are filled even while the section is hidden, so they are current as soon as it
    // appears.
    m_vehicleSection->setVisible(usesVehicleDimensions(profile));
    for (VehicleField field : {VehicleField::height, VehicleField::weight, VehicleField::length, VehicleField::width}) {
        m_vehicle[int(field)]->setText(
            ActivityUnits::formatNumber(ActivityUnits::shownVehicle(values.vehicle, field, system), 2));
        m_vehicleUnit[int(field)]->setText(ActivityUnits::vehicleUnit(field, system));
    }
}

// The number goes to the model as typed, together with the units it was typed in. A failed parse
// skips the model altogether, and a false from enterSpeed() is handled the same way.
void ManageActivitiesSheet::commitSpeed()
{
    const auto value = ActivityUnits::parseNumber(m_speed->text());
    if (!value || !m_model->enterSpeed(*value, m_appSettings.measurementSystem()))
        refresh(); // an entry that is no number: the field shows the stored speed again
}

// Works as commitSpeed() does, for the one field whose callback ran; the other three keep their
// stored values.
void ManageActivitiesSheet::commitVehicle(VehicleField field)
{
    const auto value = ActivityUnits::parseNumber(m_vehicle[int(field)]->text());
    if (!value || !m_model->enterVehicle(field, *value, m_appSettings.measurementSystem()))
        refresh();
}

} // namespace fq
