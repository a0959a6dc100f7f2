/*
 * Builds the measure panel and keeps its texts current. The constructor lays out a header, a grid
 * of three rows and a hint, then connects changed points and changed units to refresh(), which
 * reads the points anew, derives the legs and shows either the rows or the hint. The Clear button
 * only empties the points in AppState; the panel follows when that change is signalled back. The
 * text accessors read the labels, so they report what refresh() last wrote.
 */
#include "map/measurepanel.h"

#include "state/appstate.h"
#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"
#include "formats/coordinateformat.h"
#include "map/measure.h"
#include "preferences/appsettings.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace fq {

namespace {
// With tabularDigits set, the system's fixed-width font is taken, so the digits keep their width
// as values change.
QFont measureFont(int pixelSize, QFont::Weight weight = QFont::Normal, bool tabularDigits = false)
{
    QFont font = tabularDigits ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Takes an opacity from 0 to 1 and scales it to 0 to 255: 0.6 gives 153.
QString whiteAt(double alpha)
{
    return QStringLiteral("color: rgba(255, 255, 255, %1);").arg(qRound(alpha * 255));
}
} // namespace

MeasurePanel::MeasurePanel(AppState &state, QWidget *parent) : GlassPanel(14, parent), m_state(&state)
{
    setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(QStringLiteral("ruler"), QColor(255, 255, 255, 230), 14, devicePixelRatioF()));
    auto *title = new QLabel(tr("Measure"), this);
    title->setFont(measureFont(12, QFont::DemiBold));
    title->setStyleSheet(whiteAt(0.9));
    m_clear = new QPushButton(tr("Clear"), this);
    m_clear->setObjectName(QStringLiteral("measureClear"));
    m_clear->setFlat(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFont(measureFont(11));
    m_clear->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }")
                               .arg(AppColors::lime().name()));
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_clear);
    column->addLayout(header);

    m_rows = new QWidget(this);
    auto *grid = new QGridLayout(m_rows);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(6);
    auto addRow = [this, grid](int row, const QString &name) {
        auto *label = new QLabel(name, m_rows);
        label->setFont(measureFont(11));
        label->setStyleSheet(whiteAt(0.6));
        auto *value = new QLabel(m_rows);
        value->setFont(measureFont(11, QFont::Normal, true));
        value->setStyleSheet(whiteAt(0.9));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        return value;
    };
    m_total = addRow(0, tr("Total"));
    m_lastLeg = addRow(1, tr("Last leg"));
    m_bearing = addRow(2, tr("Bearing"));
    column->addWidget(m_rows);

    m_hint = new QLabel(this);
    m_hint->setFont(measureFont(11));
    m_hint->setStyleSheet(whiteAt(0.6));
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->setMeasurePoints({});
    });
    connect(&state, &AppState::measurePointsChanged, this, &MeasurePanel::refresh);
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this, &MeasurePanel::refresh);
    // The signals report only later changes, so the first texts are set here, once the labels
    // exist.
    refresh();
}

QString MeasurePanel::distanceText(double metres, MeasurementSystem system)
{
    const UnitText text = formatDistance(system, metres);
    return text.first + QLatin1Char(' ') + text.second;
}

QString MeasurePanel::bearingText(double bearing)
{
    // Only the printed number is rounded: 44.6 prints as 45, while compassPoint() still gets 44.6.
    return QString::asprintf("%.0f", bearing) + QStringLiteral("° ") + Measure::compassPoint(bearing);
}

// Chooses between three states. Without points the panel invites a first click and hides Clear;
// with points but no leg it asks for another and offers Clear; with legs it shows the rows. A
// destroyed AppState counts as having no points.
void MeasurePanel::refresh()
{
    const QList<GeoCoordinate> points = m_state ? m_state->measurePoints() : QList<GeoCoordinate>();
    const QList<Measure::Leg> legs = Measure::legs(points);
    const MeasurementSystem system = AppSettings::shared().measurementSystem();
    m_clear->setVisible(!points.isEmpty());
    m_rows->setVisible(!legs.isEmpty());
    m_hint->setVisible(legs.isEmpty());
    if (!legs.isEmpty()) {
        double total = 0;
        for (const Measure::Leg &leg : legs)
            total += leg.meters;
        // Legs are summed in metres and formatted once, so rounding in the text cannot add up:
        // legs of 1000 and 500 give a total of 1500 and a last leg of 500.
        m_total->setText(distanceText(total, system));
        m_lastLeg->setText(distanceText(legs.last().meters, system));
        m_bearing->setText(bearingText(legs.last().bearing));
        m_hint->clear();
    } else {
        // Hidden labels are emptied too, because the accessors would otherwise return the values
        // of a cleared line.
        m_total->clear();
        m_lastLeg->clear();
        m_bearing->clear();
        m_hint->setText(points.isEmpty() ? tr("Click the map to start measuring.") : tr("Click another point."));
    }
    // Rows and hint differ in height, so the panel is resized after each swap; its width stays
    // fixed.
    adjustSize();
}

QString MeasurePanel::totalText() const
{
    return m_total->text();
}

QString MeasurePanel::lastLegText() const
{
    return m_lastLeg->text();
}

QString MeasurePanel::bearingText() const
{
    return m_bearing->text();
}

QString MeasurePanel::hintText() const
{
    return m_hint->text();
}

bool MeasurePanel::offersClear() const
{
    // isHidden() asks about the button's own flag. isVisible() would also be false whenever the
    // panel itself is not on screen.
    return !m_clear->isHidden();
}

} // namespace fq
