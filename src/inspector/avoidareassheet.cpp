/*
 * Lets the user edit the shared AvoidAreas store through a dialog with one row per area. A row
 * never changes its own copy on user input: it copies the area, alters one field and passes the
 * copy to the store. The store's areasChanged signal then runs rebuildRows, which matches rows to
 * areas by id and hands each row the stored copy through setArea. The sheet and its rows hold the
 * store by reference, so it must outlive them. Drawing a new area happens outside the sheet,
 * through a callback run after it has closed.
 */
#include "inspector/avoidareassheet.h"

#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"
#include "routing/avoidareas.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

namespace {
// Whether `widget` sits on dark surroundings now.
bool onDark(const QWidget *widget)
{
    return AppColors::isDark(AppColors::inheritedPalette(widget));
}
} // namespace

AvoidAreaRow::AvoidAreaRow(AvoidAreas &store, const AvoidArea &area, QWidget *parent)
    : QWidget(parent), m_store(store), m_area(area)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    m_switch = new QCheckBox(this);
    m_switch->setObjectName(QStringLiteral("areaSwitch"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("areaName"));
    m_name->setPlaceholderText(tr("Name"));
    m_name->setFrame(false);
    // The field is filled from the area only here. setArea leaves it alone, since it also runs on
    // rows the user may be typing in.
    m_name->setText(area.name);
    // Return stores the name; it belongs to the field and does not close the sheet.
    m_name->installEventFilter(this);
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("areaDelete"));
    m_delete->setAutoRaise(true);
    // The red of the appearance the row is in, painted again when that changes.
    AppColors::followPalette(m_delete, [this] {
        m_delete->setIcon(symbolIcon(QStringLiteral("trash"), AppColors::errorText(onDark(m_delete))));
    });
    m_delete->setToolTip(tr("Delete this area"));
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 1, Qt::AlignVCenter);
    row->addStretch();
    row->addWidget(m_delete, 0, Qt::AlignVCenter);

    // Listens to clicked, not toggled: setChecked in setArea does not emit clicked, so showing a
    // stored state is never sent back to the store as a new change.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) {
        AvoidArea changed = m_area;
        changed.enabled = on;
        m_store.update(changed);
    });
    // The row is still running this slot while the store changes, which is why rebuildRows hides
    // it and defers the deletion instead of deleting it at once.
    connect(m_delete, &QToolButton::clicked, this, [this] {
        // The store's change rebuilds the rows, this one included: keep the id, not the row.
        const QUuid id = m_area.id;
        m_store.remove(id);
    });
    setArea(area);
}

// The text names what a click would do, not the present state: an enabled area gives "Switch off
// this area".
QString AvoidAreaRow::switchHelp(bool enabled)
{
    return enabled ? tr("Switch off this area") : tr("Switch on this area");
}

void AvoidAreaRow::setArea(const AvoidArea &area)
{
    m_area = area;
    m_switch->setChecked(area.enabled);
    m_switch->setToolTip(switchHelp(area.enabled));
}

// Returning true ends the key press here. Passed on, it would reach the dialog, where Return
// presses the default button, Done, and closes the sheet. Key_Enter is the key on the number pad.
bool AvoidAreaRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_name && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            submitName();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AvoidAreaRow::submitName()
{
    // Exactly as typed: not trimmed, and an empty name is a name.
    AvoidArea changed = m_area;
    // Only the name differs from the last stored copy, so a switch change made while the user was
    // typing is kept.
    changed.name = m_name->text();
    m_store.update(changed);
}

QString AvoidAreasSheet::emptyMessage()
{
    return tr("No areas yet. Click Draw Area, then drag a rectangle on the map.");
}

QString AvoidAreasSheet::warningMessage()
{
    return tr("Areas to avoid need OpenRouteService routing. Add your free key in Settings to use them.");
}

// The warning's visibility is settled here from usesOpenRouteService and does not change while the
// sheet is open. The list, in contrast, follows the store through areasChanged.
AvoidAreasSheet::AvoidAreasSheet(AvoidAreas &store, bool usesOpenRouteService, std::function<void()> onDraw,
                                 QWidget *parent)
    : QDialog(parent), m_store(store), m_onDraw(std::move(onDraw))
{
    setObjectName(QStringLiteral("avoidAreasSheet"));
    setWindowTitle(tr("Areas to avoid"));
    setFixedWidth(460);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *title = new QLabel(tr("Areas to avoid"), this);
    QFont titleFont = AppFonts::title2();
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    auto *intro = new QLabel(tr("Routes are planned around these areas, for example a town centre or a closed "
                                "road. They apply to every route you calculate."),
                             this);
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(intro);

    m_warning = new QWidget(this);
    m_warning->setObjectName(QStringLiteral("orsWarning"));
    auto *warningRow = new QHBoxLayout(m_warning);
    warningRow->setContentsMargins(0, 0, 0, 0);
    auto *warningIcon = new QLabel(m_warning);
    // The orange of the appearance the sheet is in, painted again when that changes.
    AppColors::followPalette(warningIcon, [warningIcon] {
        warningIcon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"),
                                            AppColors::warningText(onDark(warningIcon)), 16,
                                            warningIcon->devicePixelRatioF()));
    });
    auto *warningText = new QLabel(warningMessage(), m_warning);
    warningText->setObjectName(QStringLiteral("orsWarningText"));
    warningText->setWordWrap(true);
    warningText->setFont(AppFonts::callout());
    AppColors::keepColours(warningText, {QPalette::WindowText}, AppColors::warningText);
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    warningRow->addWidget(warningText, 1);
    m_warning->setVisible(!usesOpenRouteService);
    column->addWidget(m_warning);

    m_empty = new QLabel(emptyMessage(), this);
    m_empty->setObjectName(QStringLiteral("noAreasText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setMinimumHeight(80);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_empty);

    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("areaList"));
    m_list->setMinimumHeight(160);
    m_list->setWidgetResizable(true);
    auto *rowsHost = new QWidget(m_list);
    m_rowsLayout = new QVBoxLayout(rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2);
    // The stretch stays the last item and takes the spare height, so a few rows sit at the top of
    // the list. rebuildRows inserts at indexes before it.
    m_rowsLayout->addStretch();
    m_list->setWidget(rowsHost);
    column->addWidget(m_list);

    auto *buttons = new QHBoxLayout;
    m_draw = new QPushButton(tr("Draw Area"), this);
    // Buttons in a dialog are auto-default, so with the focus this one would take Return away from
    // Done.
    m_draw->setAutoDefault(false);
    m_done = new QPushButton(tr("Done"), this);
    m_done->setDefault(true);
    buttons->addWidget(m_draw);
    buttons->addStretch();
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    connect(m_draw, &QPushButton::clicked, this, &AvoidAreasSheet::drawArea);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_store, &AvoidAreas::areasChanged, this, &AvoidAreasSheet::rebuildRows);
    // Fills the list for the first time; later calls come from the signal connected above.
    rebuildRows();
}

// Walks the layout, because the m_rows hash has no order. The closing stretch has no widget, so
// the cast gives null and it is skipped.
QList<AvoidAreaRow *> AvoidAreasSheet::rows() const
{
    QList<AvoidAreaRow *> result;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (auto *row = qobject_cast<AvoidAreaRow *>(m_rowsLayout->itemAt(i)->widget()))
            result.append(row);
    }
    return result;
}

// Works in two passes: first drop the rows whose area is gone, then walk the areas in stored order
// and put each row at its index. With rows A, B, C and stored areas C, A, the first pass removes
// B; the second moves C to 0 and leaves A at 1.
void AvoidAreasSheet::rebuildRows()
{
    // Rows are kept by the area's id, so a name being typed in one row survives a change of another.
    const QList<AvoidArea> &areas = m_store.areas();
    QSet<QUuid> present;
    for (const AvoidArea &area : areas)
        present.insert(area.id);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!present.contains(it.key())) {
            // The map holds QPointers, so a row destroyed elsewhere reads as null here and only
            // its entry is erased.
            if (it.value()) {
                m_rowsLayout->removeWidget(it.value());
                it.value()->hide();
                it.value()->deleteLater(); // its own button may be the one being pressed
            }
            // Erasing from the hash invalidates this iterator, so the loop goes on from the one
            // erase returns.
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    QWidget *host = m_list->widget();
    for (int index = 0; index < areas.size(); ++index) {
        const AvoidArea &area = areas.at(index);
        // Null both for an id not seen before and for a row that has been destroyed; either way a
        // new row is made and its entry is set.
        AvoidAreaRow *row = m_rows.value(area.id);
        if (row) {
            row->setArea(area);
            // Only takes the row out of the layout; the widget, its text and its parent stay. It
            // goes back in at its new index below.
            m_rowsLayout->removeWidget(row);
        } else {
            row = new AvoidAreaRow(m_store, area, host);
            m_rows.insert(area.id, row);
        }
        m_rowsLayout->insertWidget(index, row);
        row->show(); // a row made while the sheet is open would otherwise show a turn later
    }
    // Exactly one of the two shows: the hint without areas, the list with at least one. The size
    // is then adjusted to whichever is visible.
    m_empty->setVisible(areas.isEmpty());
    m_list->setVisible(!areas.isEmpty());
    adjustSize();
}

// Copies the callback to a local before closing, because closing may lead to the sheet being
// destroyed, and m_onDraw with it. Nothing after accept() may touch a member.
void AvoidAreasSheet::drawArea()
{
    // The sheet goes first, so the map is free for the drag.
    const std::function<void()> onDraw = m_onDraw;
    accept();
    // Calling an empty std::function throws, so a sheet made without a callback just closes.
    if (onDraw)
        onDraw();
}

} // namespace fq
