/*
 * Builds the inspector panel for one waypoint and keeps it in step with the model. The panel holds
 * the waypoint's id and looks the object up for each action, so a deleted waypoint turns each of
 * them into a no-op. Symbol, coordinate and delete actions go through WaypointEditing, after which
 * the symbol and coordinate widgets are filled again from the model. Changes made elsewhere arrive
 * through objectsChanged and refresh everything but a coordinate field that has the focus.
 */
#include "inspector/waypointdetail.h"

#include "widgets/appcolors.h"
#include "widgets/cardframe.h"
#include "widgets/symbolicon.h"
#include "formats/coordinateformat.h"
#include "library/modelcontext.h"
#include "library/waypoint.h"
#include "preferences/appsettings.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace fq {

namespace {

QLabel *mutedCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(AppFonts::caption());
    AppColors::keepColours(label, {QPalette::WindowText}, [](bool dark) { return AppColors::muted(dark); });
    return label;
}

QLineEdit *plainField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setFrame(false);
    return field;
}

} // namespace

WaypointDetail::WaypointDetail(Waypoint &waypoint, const InspectorEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_id(waypoint.objectId()), m_env(environment)
{
    setObjectName(QStringLiteral("waypointDetail"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The name, written into the model at every keystroke; only the very same text is unchanged.
    m_name = new ItemNameField(m_id, m_env, false, this);
    m_name->setObjectName(QStringLiteral("waypointName"));
    column->addWidget(m_name);

    // Elevation and symbol side by side.
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The missing value is a placeholder until refreshElevation() runs at the end of the
    // constructor.
    m_elevation = new StatCard(QStringLiteral("Elevation"), StatCard::missingValue, QString(), this);
    grid->addWidget(m_elevation, 0, 0);
    auto *symbolCard = new CardFrame(this);
    symbolCard->contentLayout()->setSpacing(4);
    symbolCard->contentLayout()->addWidget(mutedCaption(QStringLiteral("Symbol"), symbolCard));
    m_symbol = new QComboBox(symbolCard);
    m_symbol->setObjectName(QStringLiteral("symbolPicker"));
    // The width follows a minimum of six characters and not the longest symbol name, so a long
    // name cannot push the two cards out of balance.
    m_symbol->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_symbol->setMinimumContentsLength(6);
    // activated fires only for a choice made by the user, so filling the list in refreshSymbol()
    // never counts as an edit. An entry without data gives an empty string and is ignored.
    connect(m_symbol, &QComboBox::activated, this, [this](int index) {
        const QString chosen = m_symbol->itemData(index).toString();
        if (!chosen.isEmpty())
            changeSymbol(chosen);
    });
    symbolCard->contentLayout()->addWidget(m_symbol);
    grid->addWidget(symbolCard, 0, 1);
    column->addLayout(grid);

    // Coordinates.
    auto *coordinates = new CardFrame(this);
    coordinates->contentLayout()->setSpacing(6);
    coordinates->contentLayout()->addWidget(mutedCaption(QStringLiteral("Coordinates"), coordinates));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(AppFonts::callout().pointSizeF());
    // The field is passed as a reference to the member pointer, so m_lat and m_lon are set by
    // these calls and must not be used before them. The event filter reports when a field loses
    // the focus.
    auto addRow = [&](const QString &label, QLineEdit *&field, const QString &name) {
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        auto *caption = new QLabel(label, coordinates);
        caption->setFont(AppFonts::caption());
        caption->setFixedWidth(24);
        AppColors::keepSecondaryText(caption);
        field = plainField(coordinates);
        field->setObjectName(name);
        field->setFont(mono);
        field->installEventFilter(this);
        row->addWidget(caption);
        row->addWidget(field, 1);
        coordinates->contentLayout()->addLayout(row);
    };
    addRow(QStringLiteral("Lat"), m_lat, QStringLiteral("latitudeField"));
    addRow(QStringLiteral("Lon"), m_lon, QStringLiteral("longitudeField"));
    // Return commits while the field keeps the focus; leaving the field commits through
    // eventFilter().
    connect(m_lat, &QLineEdit::returnPressed, this, &WaypointDetail::commitLatitude);
    connect(m_lon, &QLineEdit::returnPressed, this, &WaypointDetail::commitLongitude);
    column->addWidget(coordinates);

    // Delete.
    column->addSpacing(4);
    m_delete = new QPushButton(QStringLiteral("Delete waypoint"), this);
    m_delete->setObjectName(QStringLiteral("deleteWaypoint"));
    m_delete->setFlat(true);
    m_delete->setCursor(Qt::PointingHandCursor);
    // The destructive red of the appearance, kept in step when it changes. The button's style
    // sheet fixes its palette, so it hears of no change: the panel around it does.
    AppColors::followPalette(this, [this] {
        // The appearance is read from the inherited palette because the button's own is
        // overwritten with red below.
        const QColor red = AppColors::errorText(AppColors::isDark(AppColors::inheritedPalette(m_delete)));
        m_delete->setIcon(symbolIcon(QStringLiteral("trash"), red));
        QPalette deletePalette = m_delete->palette();
        deletePalette.setColor(QPalette::ButtonText, red);
        m_delete->setPalette(deletePalette);
        m_delete->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }")
                .arg(red.name()));
    });
    connect(m_delete, &QPushButton::clicked, this, &WaypointDetail::presentDeleteConfirmation);
    column->addWidget(m_delete, 0, Qt::AlignLeft);

    // The widgets are filled once by hand, since objectsChanged only reports later changes.
    refreshSymbol();
    refreshElevation();
    syncCoordinateTexts();

    if (m_env.context)
        connect(m_env.context, &ModelContext::objectsChanged, this, &WaypointDetail::modelChanged);
    // Of the values shown here only the elevation has a unit that depends on this setting.
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this,
            &WaypointDetail::refreshElevation);
}

// Returns null without a context, for an unknown id, and for a waypoint that is no longer
// inserted. Callers must check the result and not keep it, since the object may be gone by the
// next event.
Waypoint *WaypointDetail::waypoint() const
{
    if (!m_env.context)
        return nullptr;
    Waypoint *waypoint = m_env.context->model<Waypoint>(m_id);
    return waypoint && waypoint->isInserted() ? waypoint : nullptr;
}

bool WaypointDetail::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_lat)
            commitLatitude();
        else if (watched == m_lon)
            commitLongitude();
    }
    // The event is passed on and not swallowed, because the field still has to handle losing the
    // focus itself, for instance to stop its cursor.
    return QWidget::eventFilter(watched, event);
}

void WaypointDetail::changeSymbol(const QString &chosen)
{
    if (Waypoint *w = waypoint())
        WaypointEditing::changeSymbol(*m_env.context, *w, chosen, m_env.undo);
    // Runs even if nothing was changed, so that the picker always ends up on the model's symbol
    // and not on the entry just clicked.
    refreshSymbol();
}

void WaypointDetail::commitLatitude()
{
    Waypoint *w = waypoint();
    if (!w)
        return;
    WaypointEditing::commitCoordinate(*w, WaypointEditing::Axis::latitude, m_lat->text());
    // Whatever became of the typed text, both fields then show what the model holds. Nothing typed
    // in the other field is lost, as that field was committed when it lost the focus.
    syncCoordinateTexts();
}

void WaypointDetail::commitLongitude()
{
    Waypoint *w = waypoint();
    if (!w)
        return;
    WaypointEditing::commitCoordinate(*w, WaypointEditing::Axis::longitude, m_lon->text());
    syncCoordinateTexts();
}

void WaypointDetail::syncCoordinateTexts()
{
    Waypoint *w = waypoint();
    if (!w)
        return;
    m_lat->setText(WaypointEditing::coordinateText(w->latitude()));
    m_lon->setText(WaypointEditing::coordinateText(w->longitude()));
}

// Asks before deleting. The waypoint must still exist, and a second click while a confirmation is
// set does not open another.
void WaypointDetail::presentDeleteConfirmation()
{
    Waypoint *w = waypoint();
    if (!w || m_confirm)
        return;
    const QString title = WaypointEditing::deleteConfirmationTitle(w->name());
    m_confirm = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window());
    m_confirm->setObjectName(QStringLiteral("deleteWaypointConfirmation"));
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm->setWindowModality(Qt::WindowModal);
    QPushButton *remove = m_confirm->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton *cancel = m_confirm->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel is the default, so pressing Return by habit deletes nothing.
    m_confirm->setDefaultButton(cancel);
    // The dialog belongs to the surrounding window and can outlive this panel, so the panel is
    // checked again before it is used.
    QPointer<WaypointDetail> self(this);
    connect(remove, &QPushButton::clicked, this, [self] {
        if (self)
            self->deleteWaypoint();
    });
    // open() returns at once, so the deletion happens later, in the handler of the Delete button.
    m_confirm->open();
}

void WaypointDetail::deleteWaypoint()
{
    // Looked up again because the waypoint may have disappeared while the dialog was open.
    Waypoint *w = waypoint();
    if (!w || !m_env.state)
        return;
    WaypointEditing::deleteWaypoint(*m_env.state, *m_env.context, *w);
}

void WaypointDetail::modelChanged(const ChangeSet &changes)
{
    // Changes to other objects are ignored, so the panel is not rebuilt for every edit in the
    // library.
    if (changes.updated.contains(m_id))
        refresh();
}

void WaypointDetail::refresh()
{
    Waypoint *w = waypoint();
    if (!w)
        return;
    refreshSymbol();
    refreshElevation();
    // A coordinate being typed must survive a change from elsewhere. With the cursor in Lat after
    // typing 47.5, that text stays and Lon is rewritten from the model; Lat is committed when it
    // loses the focus.
    if (!m_lat->hasFocus() && !m_lon->hasFocus())
        syncCoordinateTexts();
    else {
        // Only the field being typed in keeps its text.
        if (!m_lat->hasFocus())
            m_lat->setText(WaypointEditing::coordinateText(w->latitude()));
        if (!m_lon->hasFocus())
            m_lon->setText(WaypointEditing::coordinateText(w->longitude()));
    }
}

// Rebuilds the whole list each time, because the options depend on the waypoint's current symbol.
void WaypointDetail::refreshSymbol()
{
    Waypoint *w = waypoint();
    if (!w)
        return;
    const WaypointEditing::SymbolOptions options = WaypointEditing::symbolOptions(w->symbol());
    // Clearing and filling the list changes the current index several times. The blocker keeps
    // those steps from being signalled.
    const QSignalBlocker blocker(m_symbol);
    m_symbol->clear();
    for (qsizetype i = 0; i < options.names.size(); ++i) {
        m_symbol->addItem(options.names[i], options.names[i]);
        // The separator takes index 1 and moves the later names along: three names end up at 0, 2
        // and 3.
        if (i == 0 && options.separatorAfterFirst)
            m_symbol->insertSeparator(1);
    }
    // Since the separator shifts the positions, the entry is found by its data and not by its
    // place in names. If the value is not in the list, findData() gives -1 and nothing is
    // selected.
    m_symbol->setCurrentIndex(m_symbol->findData(options.value));
}

void WaypointDetail::refreshElevation()
{
    Waypoint *w = waypoint();
    if (!w)
        return;
    // The test asks whether there is an elevation at all, so a waypoint at height 0 shows 0 and
    // not the missing value.
    if (w->elevation()) {
        const UnitText text = formatElevation(AppSettings::shared().measurementSystem(), *w->elevation());
        m_elevation->setValue(text.first, text.second);
    } else {
        m_elevation->setValue(StatCard::missingValue, QString());
    }
}

} // namespace fq
