/*
 * Asks for a day length in a dialog and passes it to a callback once the user confirms. The
 * controls write into a SplitDaysModel and then call update(), which copies the model back into
 * the widgets, so the model is the one source of what is shown. A change of the measurement
 * setting takes the same path. The m_finished flag is set by closing and by splitting, and it
 * blocks a later hand-over.
 */
#include "inspector/splitdayssheet.h"

#include "widgets/appcolors.h"
#include "preferences/appsettings.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace fq {

namespace {

QDoubleSpinBox *stepper(double minimum, double maximum, double step, int decimals, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setDecimals(decimals);
    // With tracking off, valueChanged waits until typing is finished. Otherwise typing 120 would
    // report 12 on the way, and update() would rewrite the box under the cursor.
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

SplitDaysSheet::SplitDaysSheet(const QString &routeName, double totalMeters, double speedKmh, SplitHandler onSplit,
                               QWidget *parent)
    : QDialog(parent),
      m_model(totalMeters, speedKmh, AppSettings::shared().measurementSystem()),
      m_onSplit(std::move(onSplit))
{
    setObjectName(QStringLiteral("splitDaysSheet"));
    // Blocks only the window the sheet belongs to, not the whole application.
    setWindowTitle(QStringLiteral("Split into Days"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(360);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    m_title = new QLabel(SplitDaysModel::title(routeName), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText); // a route name is never markup
    m_title->setFont(AppFonts::headline());
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    // "Each day": Distance | Time.
    auto *pickerRow = new QHBoxLayout;
    pickerRow->setSpacing(8);
    pickerRow->addWidget(new QLabel(QStringLiteral("Each day"), this));
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    const auto addSegment = [&](const QString &text, const QString &name, int id) {
        auto *segment = new QPushButton(text, this);
        segment->setObjectName(name);
        segment->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
        // then take the Enter key from Split.
        segment->setAutoDefault(false);
        m_segments->addButton(segment, id);
        segments->addWidget(segment);
    };
    addSegment(QStringLiteral("Distance"), QStringLiteral("distanceSegment"), 0);
    addSegment(QStringLiteral("Time"), QStringLiteral("timeSegment"), 1);
    m_segments->button(0)->setChecked(true);
    pickerRow->addLayout(segments, 1);
    column->addLayout(pickerRow);

    // The day length: a distance stepper, or an hours stepper with the speed it assumes.
    m_distanceRow = new QWidget(this);
    auto *distanceLayout = new QHBoxLayout(m_distanceRow);
    distanceLayout->setContentsMargins(0, 0, 0, 0);
    m_distanceLabel = new QLabel(m_distanceRow);
    m_distanceLabel->setObjectName(QStringLiteral("distanceLabel"));
    m_distance = stepper(SplitDaysModel::minimumDistance, SplitDaysModel::maximumDistance,
                         SplitDaysModel::distanceStep, 0, m_distanceRow);
    m_distance->setObjectName(QStringLiteral("distanceStepper"));
    distanceLayout->addWidget(m_distanceLabel, 1);
    distanceLayout->addWidget(m_distance);
    column->addWidget(m_distanceRow);

    m_hoursRow = new QWidget(this);
    auto *hoursLayout = new QVBoxLayout(m_hoursRow);
    hoursLayout->setContentsMargins(0, 0, 0, 0);
    hoursLayout->setSpacing(4);
    auto *hoursLine = new QHBoxLayout;
    m_hoursLabel = new QLabel(m_hoursRow);
    m_hoursLabel->setObjectName(QStringLiteral("hoursLabel"));
    m_hours = stepper(SplitDaysModel::minimumHours, SplitDaysModel::maximumHours, SplitDaysModel::hoursStep, 1,
                      m_hoursRow);
    m_hours->setObjectName(QStringLiteral("hoursStepper"));
    hoursLine->addWidget(m_hoursLabel, 1);
    hoursLine->addWidget(m_hours);
    hoursLayout->addLayout(hoursLine);
    m_speedCaption = secondaryCaptionLabel(QString(), m_hoursRow);
    m_speedCaption->setObjectName(QStringLiteral("speedCaption"));
    hoursLayout->addWidget(m_speedCaption);
    column->addWidget(m_hoursRow);

    m_preview = secondaryCaptionLabel(QString(), this);
    m_preview->setObjectName(QStringLiteral("preview"));
    column->addWidget(m_preview);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    m_split = new QPushButton(QStringLiteral("Split"), this);
    m_split->setObjectName(QStringLiteral("split"));
    m_split->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_split);
    column->addLayout(buttons);

    // idClicked reports clicks by the user and not setChecked(), so update() can set the segment
    // without coming back here. Id 1 is Time, as given to addSegment above.
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) {
        m_model.setByHours(id == 1);
        update();
    });
    // The model may clamp the value, and update() then shows what it kept.
    connect(m_distance, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        m_model.setDistance(value);
        update();
    });
    connect(m_hours, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        m_model.setHours(value);
        update();
    });
    // The sheet is the receiver, so Qt drops this connection to the long-lived settings object
    // when the sheet is destroyed.
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this, [this](MeasurementSystem system) {
        m_model.setSystem(system);
        update();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_split, &QPushButton::clicked, this, &SplitDaysSheet::split);
    // Runs last because it touches widgets from the whole constructor; it fills the empty labels
    // and hides the row of the mode not in use.
    update();
}

QAbstractButton *SplitDaysSheet::distanceSegment() const
{
    return m_segments->button(0);
}

QAbstractButton *SplitDaysSheet::timeSegment() const
{
    return m_segments->button(1);
}

// Copies the model into the widgets. The name hides QWidget::update(), so a repaint requested
// inside this class has to be written with the QWidget qualifier.
void SplitDaysSheet::update()
{
    const bool byHours = m_model.byHours();
    m_segments->button(byHours ? 1 : 0)->setChecked(true);
    m_distanceRow->setVisible(!byHours);
    m_hoursRow->setVisible(byHours);
    {
        // Without the blockers, setValue() would fire valueChanged and store the default as a
        // chosen distance. The first call moves the box from 5 to 80; had that reached
        // setDistance(), a later switch to miles would show 80 mi instead of the default 50 mi.
        const QSignalBlocker distanceBlocker(m_distance);
        const QSignalBlocker hoursBlocker(m_hours);
        m_distance->setSuffix(u' ' + m_model.unitLabel());
        m_distance->setValue(m_model.shownDistance());
        m_hours->setSuffix(QStringLiteral(" h"));
        m_hours->setValue(m_model.hours());
    }
    m_distanceLabel->setText(m_model.distanceLabel());
    m_hoursLabel->setText(m_model.hoursLabel());
    m_speedCaption->setText(m_model.speedCaption());
    m_preview->setText(m_model.previewText());
    // The same test guards split(), so the button and the action agree.
    m_split->setEnabled(m_model.canSplit());
    // The two rows differ in height and the preview text changes length, so the height is fitted
    // again; the width stays at 360.
    adjustSize();
}

// QDialog also sends Escape and the window's close button through here, so those count as finished
// just like Cancel.
void SplitDaysSheet::reject()
{
    m_finished = true;
    QDialog::reject();
}

void SplitDaysSheet::split()
{
    // Handed back at most once, and only for a split that makes more than one route.
    if (m_finished || !m_model.canSplit())
        return;
    // Set before accept(), because code run by the closing could otherwise start a second split.
    m_finished = true;
    const RouteTransforms::DayTarget target = m_model.dayTarget();
    const SplitHandler handler = m_onSplit; // the sheet may go once it is closed
    // The signals of a closing dialog are sent inside this call, so its listeners run before the
    // handler does. From here on only the two local copies may be used, not members.
    accept();
    if (handler)
        handler(target);
}

} // namespace fq
