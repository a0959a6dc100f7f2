/*
 * Offers a grid of starting tasks in a sheet and carries out the one picked. The sheet reports
 * just an index; the presenter looks it up in the same choices() list and, after a short delay,
 * starts a tour or posts a command. Presenters of all windows stand in one shared list, so that a
 * command reaching each of them is answered by a single window. contentShown() has to run before
 * the tour can ask this window anything: it connects the device watchers, registers the tour's
 * conditions and takes the first device counts.
 */
#include "settings/tasklauncher.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/devicewatcher.h"
#include "state/mtpdevicewatcher.h"
#include "widgets/appcolors.h"
#include "widgets/pillbutton.h"
#include "widgets/sheetpresentation.h"
#include "widgets/symbolicon.h"
#include "preferences/keysetuprouter.h"
#include "preferences/preferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace fq {

namespace {

// Written by the sheet's check box and read by contentShown(). Both readers default to false, so
// the launcher appears until the user opts out.
const QString hideOnStartKey = QStringLiteral("hideTaskLauncherOnStart");

// Living presenters in creation order. The list holds bare pointers, so it stays valid because the
// constructor appends and the destructor removes.
QList<TaskLauncherPresenter *> &launcherPresenters()
{
    static QList<TaskLauncherPresenter *> presenters;
    return presenters;
}

} // namespace

// The size policy lets a tile stretch to its column's width while its height stays at the hint's
// 110.
LauncherTile::LauncherTile(const QString &title, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    setText(title);
    setObjectName(QStringLiteral("launcherTile"));
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a mouse click does not move the focus here, so the thicker focus
    // outline stays a keyboard cue.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(110);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LauncherTile::sizeHint() const
{
    return QSize(170, 110);
}

void LauncherTile::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void LauncherTile::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

void LauncherTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px outline on pixel centres; on whole coordinates
    // antialiasing would smear it over two rows.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, m_hovering ? 0.12 : 0.06));
    // Hover changes the outline's colour and focus its width, so a tile can show both at once.
    painter.setPen(
        QPen(m_hovering ? AppColors::withOpacity(AppColors::lime(), 0.6) : QColor::fromRgbF(1, 1, 1, 0.1),
             hasFocus() ? 2 : 1));
    painter.drawPath(shape);
    // Symbol and title as one centred column.
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 1.0);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QRectF textBox(8, 0, width() - 16, height());
    const QRectF measured = painter.boundingRect(textBox, Qt::AlignHCenter | Qt::TextWordWrap, text());
    // The column is a 34 px symbol slot, a 10 px gap and the wrapped title. With a height of 110
    // and a title 17 high it is 61, so top is 24.5, the symbol starts at 26.5 and the text at
    // 68.5. The title was measured with the width and flags used for drawing it below, so both
    // wrap alike.
    const double columnHeight = 34 + 10 + measured.height();
    const double top = (height() - columnHeight) / 2;
    paintSymbol(painter, QRectF(width() / 2.0 - 15, top + 2, 30, 30), m_symbol, AppColors::lime());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(8, top + 44, width() - 16, measured.height() + 2),
                     Qt::AlignHCenter | Qt::TextWordWrap, text());
}

// The position in this list is what chosen() carries and choose() looks up, so the order must be
// the same on each call. It is rebuilt every time rather than stored.
QList<TaskLauncherSheet::Choice> TaskLauncherSheet::choices()
{
    QList<Choice> out{
        {tr("Plan a multi-day trip"),
         QStringLiteral("calendar.badge.plus"),
         QStringLiteral("FernquarryNewTrip"),
         {}},
        {tr("Geotag your photos"),
         QStringLiteral("photo.badge.plus"),
         QStringLiteral("FernquarryGeotagPhotos"),
         {}},
    };
    // The shortcut texts as this desktop writes the menus' own.
    const QString find = QKeySequence(QStringLiteral("Ctrl+F")).toString(QKeySequence::NativeText);
    const QString print = QKeySequence(QStringLiteral("Ctrl+P")).toString(QKeySequence::NativeText);
    // A tour's entry has an empty command and a set tour; the two entries above are the reverse.
    // choose() tells them apart by the tour.
    for (const Tour &tour : Tour::catalogue(find, print))
        out.append({tour.title, tour.symbol, QString(), tour});
    return out;
}

TaskLauncherSheet::TaskLauncherSheet(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("taskLauncher"));
    setWindowTitle(tr("Task Launcher"));
    // Blocks the parent window while open, but leaves other main windows usable.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(600);
    // Dark whatever the application's scheme: black at 0.35 over the window's dark material.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0x26, 0x28, 0x2B));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x33, 0x35, 0x38));
    dark.setColor(QPalette::Button, QColor(0x33, 0x35, 0x38));
    dark.setColor(QPalette::ButtonText, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    auto *title = new QLabel(tr("What would you like to do?"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    const QList<Choice> all = choices();
    for (int index = 0; index < all.size(); ++index) {
        auto *tile = new LauncherTile(all[index].title, all[index].symbol, this);
        // accept() comes first so that the sheet is closed before anyone hears of the choice. The
        // sheet still exists for the emit, because the presenter's deleteLater waits for the event
        // loop.
        connect(tile, &LauncherTile::clicked, this, [this, index] {
            accept();
            Q_EMIT chosen(index);
        });
        m_tiles.append(tile);
        // Fills rows of three from the left: index 4 lands in row 1, column 1.
        grid->addWidget(tile, index / 3, index % 3);
    }
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    layout->addLayout(grid);

    auto *row = new QHBoxLayout;
    m_hideOnStart = new QCheckBox(tr("Don't show on start up"), this);
    m_hideOnStart->setObjectName(QStringLiteral("hideOnStart"));
    QPalette soft = m_hideOnStart->palette();
    soft.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.75));
    m_hideOnStart->setPalette(soft);
    // Set before the signal is connected, so that loading the preference does not write it
    // straight back.
    m_hideOnStart->setChecked(Preferences::boolean(hideOnStartKey, false));
    connect(m_hideOnStart, &QCheckBox::toggled, this,
            [](bool on) { Preferences::setBoolean(hideOnStartKey, on); });
    row->addWidget(m_hideOnStart);
    row->addStretch();
    m_close = new PillButton(
        tr("Close"), QStringLiteral("xmark"), false, [this] { reject(); }, this);
    row->addWidget(m_close);
    layout->addLayout(row);
}

// Matches the translated title exactly and gives null when no tile has it.
LauncherTile *TaskLauncherSheet::tile(const QString &title) const
{
    for (LauncherTile *tile : m_tiles) {
        if (tile->text() == title)
            return tile;
    }
    return nullptr;
}

// The content widget is the QObject parent and so deletes the presenter, which is why a plain
// reference to it can be kept.
TaskLauncherPresenter::TaskLauncherPresenter(QWidget &content, AppState &state, Hooks hooks)
    : QObject(&content), m_content(content), m_state(&state), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("taskLauncherPresenter"));
    launcherPresenters().append(this);
    // Each window's presenter observes this command, so all but one must drop out here or several
    // launchers would open.
    CommandBus::shared().observe(QStringLiteral("FernquarryShowTaskLauncher"), this, [this](const Command &) {
        if (!answersForFrontWindow())
            return;
        // Opening the launcher ends a running or finished tour, even if the user then just closes it.
        TourController::shared().end();
        showLauncher();
    });
    // The routeSelected condition depends on the selection, so the current step is checked again
    // when that changes.
    connect(&state, &AppState::selectedItemsChanged, this,
            [] { TourController::shared().evaluateCurrentStep(); });
}

void TaskLauncherPresenter::watchDevices()
{
    // The watchers are handed to the window state after it is made: listen once they are there.
    if (!m_state)
        return;
    // contentShown() can run many times; comparing with the watcher already connected avoids a
    // second connection, which would call the slot twice per change.
    if (DeviceWatcher *drives = m_state->deviceWatcher(); drives && drives != m_drives) {
        m_drives = drives;
        connect(drives, &DeviceWatcher::devicesChanged, this, &TaskLauncherPresenter::devicesMayHaveChanged);
    }
    if (MTPDeviceWatcher *mtp = m_state->mtpWatcher(); mtp && mtp != m_mtp) {
        m_mtp = mtp;
        connect(mtp, &MTPDeviceWatcher::devicesChanged, this, &TaskLauncherPresenter::devicesMayHaveChanged);
    }
}

TaskLauncherPresenter::~TaskLauncherPresenter()
{
    launcherPresenters().removeAll(this);
}

// Each presenter works through the same list and so reaches the same answer: the visible one in
// the active window, or else the first visible one. With windows A and B open and B active, B
// answers; if a separate dialog is active, or nothing is, A does, being the older.
bool TaskLauncherPresenter::answersForFrontWindow() const
{
    if (!m_content.isVisible())
        return false;
    const QWidget *active = QApplication::activeWindow();
    for (TaskLauncherPresenter *presenter : launcherPresenters()) {
        if (presenter->m_content.isVisible() && presenter->m_content.window() == active)
            return presenter == this;
    }
    for (TaskLauncherPresenter *presenter : launcherPresenters()) {
        if (presenter->m_content.isVisible())
            return presenter == this;
    }
    return false;
}

void TaskLauncherPresenter::contentShown()
{
    watchDevices();
    registerConditions();
    // A hook that was not supplied counts as no devices. These counts are the baseline that
    // devicesMayHaveChanged() compares with.
    m_driveCount = m_hooks.driveDevices ? m_hooks.driveDevices() : 0;
    m_mtpCount = m_hooks.mtpDevices ? m_hooks.mtpDevices() : 0;
    // The launcher offers itself once, when the content first shows, and never after onboarding.
    if (m_startChecked)
        return;
    // Set before the two checks below, so a start suppressed by the preference or by onboarding
    // also uses up the one offer.
    m_startChecked = true;
    if (Preferences::boolean(hideOnStartKey, false))
        return;
    if (KeySetupRouter::shared().showOnboarding())
        return;
    showLauncher();
}

// The shared controller can outlive this window, so the conditions capture guarded pointers and
// answer false once the presenter or state is gone.
void TaskLauncherPresenter::registerConditions()
{
    // The newest window's checks replace the earlier ones; each asks only a living window.
    TourController &tour = TourController::shared();
    const QPointer<TaskLauncherPresenter> self(this);
    const QPointer<AppState> state = m_state;
    tour.setCondition(TourEvent::placeSearchFocused,
                      [state] { return state && state->placeSearchFocused(); });
    tour.setCondition(TourEvent::routeToolStarted, [state] { return state && state->isCreatingRoute(); });
    tour.setCondition(TourEvent::routeSelected, [self] {
        return self && self->m_hooks.routeSelected && self->m_hooks.routeSelected();
    });
    tour.setCondition(TourEvent::deviceConnected, [self] {
        if (!self)
            return false;
        // Asks the hooks afresh instead of using the stored counts, which are updated only when a
        // watcher reports or the content is shown.
        const int drives = self->m_hooks.driveDevices ? self->m_hooks.driveDevices() : 0;
        const int mtp = self->m_hooks.mtpDevices ? self->m_hooks.mtpDevices() : 0;
        return drives > 0 || mtp > 0;
    });
}

// A report that leaves both counts as they were is ignored. Going from one drive to two gets
// through, as does a drive leaving while an MTP device arrives.
void TaskLauncherPresenter::devicesMayHaveChanged()
{
    const int drives = m_hooks.driveDevices ? m_hooks.driveDevices() : 0;
    const int mtp = m_hooks.mtpDevices ? m_hooks.mtpDevices() : 0;
    if (drives == m_driveCount && mtp == m_mtpCount)
        return;
    m_driveCount = drives;
    m_mtpCount = mtp;
    TourController::shared().evaluateCurrentStep();
}

// Keeps to one visible sheet per presenter. A closed sheet deletes itself through its own finished
// signal, so a new one can take its place in m_sheet even before the old one is destroyed.
void TaskLauncherPresenter::showLauncher()
{
    if (m_sheet && m_sheet->isVisible()) {
        m_sheet->raise();
        return;
    }
    m_sheet = new TaskLauncherSheet(m_content.window());
    connect(m_sheet, &QDialog::finished, m_sheet, &QObject::deleteLater);
    connect(m_sheet, &TaskLauncherSheet::chosen, this, &TaskLauncherPresenter::choose);
    openSheetWhenShown(*m_sheet);
}

// Looks the index up in a fresh list and copies the entry, since the sheet may be deleted before
// the timer fires. An index outside the list does nothing.
void TaskLauncherPresenter::choose(int index)
{
    const QList<TaskLauncherSheet::Choice> all = TaskLauncherSheet::choices();
    if (index < 0 || index >= all.size())
        return;
    const TaskLauncherSheet::Choice choice = all[index];
    // The sheet is gone first; the action follows a moment later, and only while this window lives.
    const QPointer<TaskLauncherPresenter> self(this);
    QTimer::singleShot(actionDelayMs, this, [self, choice] {
        if (!self)
            return;
        if (choice.tour)
            TourController::shared().start(*choice.tour);
        else
            CommandBus::shared().post(choice.command);
    });
}

} // namespace fq
