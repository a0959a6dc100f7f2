/*
 * Carries trip commands from the shared CommandBus to the trip, its dialogs and its files. Apart
 * from opening a trip, starting the tour and making a new trip, a command acts on the trip that
 * AppState has selected. Dialogs are opened without blocking and map images are awaited, so code
 * that resumes later checks a QPointer to this object and finds the trip again by identifier or
 * through the selection. File dialogs and desktop calls go through m_panels, which the constructor
 * fills with defaults. Failed saves are reported through AppState as a message followed by the
 * flag that shows it.
 */
#include "app/tripplannermodifier.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/tourcontroller.h"
#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxwriter.h"
#include "import/exportname.h"
#include "import/librarytogpx.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/trip.h"
#include "platform/filereveal.h"
#include "preferences/appsettings.h"
#include "trips/newtripsheet.h"
#include "trips/tripbuilder.h"
#include "trips/tripdays.h"
#include "trips/triphubediting.h"
#include "trips/tripplanning.h"
#include "trips/tripsheetmap.h"
#include "trips/tripsheetview.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace fq {

namespace {

// Null stands for three cases alike: no identifier, an identifier the context finds nothing for,
// and a model of another kind. Callers need only the one null check.
Trip *tripFor(const ModelContext &context, const std::optional<PersistentIdentifier> &id)
{
    if (!id)
        return nullptr;
    LibraryModel *found = context.model(*id);
    // The kind must be tested before the cast, because static_cast does not check what the object
    // really is.
    return found && found->kind() == Trip::staticKind ? static_cast<Trip *>(found) : nullptr;
}

} // namespace

// Counts a running naming or printing task while it lives.
struct TripTaskGuard
{
    // The guard lives in a coroutine frame that can outlast the modifier, so the owner is held
    // weakly and tested before the count goes down. Copying a guard would decrement twice for one
    // increment; it is therefore passed around in a shared_ptr.
    QPointer<TripPlannerModifier> owner;
    explicit TripTaskGuard(TripPlannerModifier *modifier) : owner(modifier) { ++owner->m_running; }
    ~TripTaskGuard()
    {
        if (owner)
            --owner->m_running;
    }
};

TripPlannerModifier::TripPlannerModifier(QWidget *window, AppState &state, ModelContext &context,
                                         QObject *parent)
    : QObject(parent), m_window(window), m_state(state), m_context(context)
{
    // These defaults can be replaced through panels() before a command runs.
    m_panels.saveItinerary = [](QWidget *window, QString proposed,
                                std::function<void(std::optional<QString>)> done) {
        auto *dialog = new QFileDialog(window, QString(), QDir(documentsDirectoryURL()).filePath(proposed),
                                       QStringLiteral("PDF (*.pdf)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // Added when the user types a name without an extension, so "Alps" is saved as "Alps.pdf".
        dialog->setDefaultSuffix(QStringLiteral("pdf"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // finished is emitted for cancelling as well as accepting, so the callback hears of both.
        // The dialog can still be read here because deletion on close is deferred to the event
        // loop.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
            const QStringList files = dialog->selectedFiles();
            done(result == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.first())
                                                                 : std::nullopt);
        });
        // Returns at once, which is why the dialog is on the heap and deletes itself on closing.
        dialog->open();
    };
    m_panels.chooseExportFolder = [](QWidget *window, std::function<void(std::optional<QString>)> done) {
        auto *dialog = new QFileDialog(window, QString(), documentsDirectoryURL());
        dialog->setFileMode(QFileDialog::Directory);
        // Takes effect only together with the Directory file mode set above.
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Export Here"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
            const QStringList files = dialog->selectedFiles();
            done(result == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.first())
                                                                 : std::nullopt);
        });
        dialog->open();
    };
    m_panels.openFile = [](QString path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    m_panels.revealFolder = [](QString folder) { revealInFileManager(folder); };

    CommandBus &bus = CommandBus::shared();
    bus.observe(QStringLiteral("FernquarryNewTrip"), this, [this](const Command &) { showNewTrip(); });
    bus.observe(QStringLiteral("FernquarryTripCommand"), this, [this](const Command &command) {
        // A message without a "command" value becomes an empty string, which matches no branch and
        // does nothing.
        handleCommand(command.value<QString>(QStringLiteral("command")).value_or(QString()),
                      command.userInfo);
    });
    // Selecting something in the library closes the shown trip; emptying the selection does not.
    connect(&m_state, &AppState::selectedItemsChanged, this, [this] {
        if (m_state.selectedItems().isEmpty())
            return;
        // Trip, hub and display are cleared together, as in deleteTrip, so no hub or drawn trip
        // remains without its selected trip.
        m_state.setSelectedTripID(std::nullopt);
        m_state.setSelectedHubID(std::nullopt);
        m_state.setTripDisplay(std::nullopt);
    });
}

TripPlannerModifier::~TripPlannerModifier() = default;

int TripPlannerModifier::runningTasks() const
{
    // TripHubEditing keeps its own count of naming tasks; m_running covers the itineraries being
    // made.
    return m_running + TripHubEditing::runningNamingTasks();
}

Trip *TripPlannerModifier::shownTrip() const
{
    // Looked up afresh on each call, so the pointer is meant for immediate use and not for keeping
    // across a dialog or an await.
    return tripFor(m_context, m_state.selectedTripID());
}

double TripPlannerModifier::speedFor(const Trip &trip) const
{
    // An activity that is not a known route profile is given the driving speed.
    const RouteProfile profile = routeProfileFromRawValue(trip.activity()).value_or(RouteProfile::drivingCar);
    return TripPlannerServices::shared().speedKmh(profile);
}

void TripPlannerModifier::showNewTrip()
{
    // m_sheet becomes null by itself when the sheet is deleted, so a repeated command opens
    // nothing while one sheet exists.
    if (m_sheet)
        return;
    // The sheet belongs to the window, not to this object, and may outlive it; both callbacks
    // therefore test self before using it.
    QPointer<TripPlannerModifier> self(this);
    m_sheet = new NewTripSheet(
        m_context, [self] { return self ? self->m_state.placePin() : std::nullopt; },
        [self](PersistentIdentifier id, std::optional<QString> notice) {
            if (!self)
                return;
            if (Trip *trip = tripFor(self->m_context, id)) {
                openTrip(*trip, self->m_state);
                if (notice)
                    self->m_state.setRoutingError(notice);
            }
            // Once per trip made, also when it was deleted before it could be opened.
            TourController::shared().report(TourEvent::tripCreated);
        },
        m_window);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(&m_state, &AppState::placePinChanged, m_sheet, &NewTripSheet::refreshPin);
    m_sheet->open();
}

void TripPlannerModifier::handleCommand(const QString &command, const QVariantMap &userInfo)
{
    if (command == QLatin1String("open")) {
        const QVariant id = userInfo.value(QStringLiteral("id"));
        // The exact type is required, since value() would otherwise attempt a conversion or return
        // a default identifier. A missing "id" gives an invalid QVariant and ends here too.
        if (id.metaType() != QMetaType::fromType<PersistentIdentifier>())
            return;
        if (Trip *trip = tripFor(m_context, id.value<PersistentIdentifier>()))
            openTrip(*trip, m_state);
        return;
    }
    // Handled before the lookup below because the tour needs no shown trip.
    if (command == QLatin1String("tutorial")) {
        TourController::shared().start(Tour::trip());
        return;
    }
    // All commands from here on act on the shown trip and are ignored when there is none.
    Trip *trip = shownTrip();
    if (!trip)
        return;
    if (command == QLatin1String("delete")) {
        confirmDelete();
    } else if (command == QLatin1String("addHub")) {
        TripHubEditing::addHub(*trip, m_context, m_state);
    } else if (command == QLatin1String("deleteHub")) {
        const std::optional<QUuid> hubID = m_state.selectedHubID();
        if (!hubID)
            return;
        // hubID is a copy, so the selection can be cleared first; listeners then never see a
        // selected hub that has already been deleted.
        m_state.setSelectedHubID(std::nullopt);
        TripHubEditing::deleteHub(*trip, *hubID, m_context, m_state);
    } else if (command == QLatin1String("print")) {
        printItinerary(*trip);
    } else if (command == QLatin1String("export")) {
        exportDays(*trip);
    }
}

void TripPlannerModifier::confirmDelete()
{
    // One alert at a time: the pointer clears itself when the alert is deleted on closing.
    if (m_deleteAlert)
        return;
    const Trip *trip = shownTrip();
    const QString name =
        trip ? QStringLiteral("\"") + trip->name() + QStringLiteral("\"") : QStringLiteral("the trip");
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete trip?"),
                                  QStringLiteral("Delete trip?"), QMessageBox::NoButton, m_window);
    alert->setInformativeText(QStringLiteral("This removes ") + name +
                              QStringLiteral(" and its route from your library."));
    alert->setObjectName(QStringLiteral("deleteTripAlert"));
    // A trip's name (often a place name from a server) is shown as it is, never as markup.
    alert->setTextFormat(Qt::PlainText);
    // The informative text has a label of its own, found by the object name Qt gives it. It exists
    // only once setInformativeText has been called, so this must stay below that call.
    if (auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    alert->setWindowModality(Qt::WindowModal);
    QPushButton *remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("delete"));
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("cancel"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The clicked button is compared by pointer, so Cancel closes the alert and leaves the library
    // alone.
    connect(alert, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton *button) {
        if (button == remove)
            deleteTrip();
    });
    m_deleteAlert = alert;
    alert->open();
}

void TripPlannerModifier::deleteTrip()
{
    // Time has passed since the alert opened, so the trip is looked up again and may be gone.
    Trip *trip = shownTrip();
    if (!trip)
        return;
    // The selection is emptied while the trip still exists, so nothing that reacts to these
    // changes looks for a deleted model.
    m_state.setSelectedTripID(std::nullopt);
    m_state.setSelectedHubID(std::nullopt);
    m_state.setTripDisplay(std::nullopt);
    m_context.deleteModel(trip);
    m_context.save(); // a failed save keeps the change in the context
}

namespace {

// `guard` counts the task as running for as long as the coroutine holds it.
QCoro::Task<void> makeItinerary(QPointer<TripPlannerModifier> modifier,
                                [[maybe_unused]] std::shared_ptr<TripTaskGuard> guard,
                                QList<TripSheet> sheets, MeasurementSystem system, QString proposedName,
                                std::function<void(std::optional<QByteArray>, QString)> save)
{
    // The parameters are values because they must survive in the coroutine frame across each
    // co_await, after the caller has returned.
    QList<TripSheetPage> pages;
    for (const TripSheet &sheet : sheets) {
        // Maps are awaited one after another, which keeps the pages in sheet order. A sheet
        // without a map still gets its page, with an empty optional.
        std::optional<QImage> map = co_await mapImage(sheet.coords, QSize(1046, 600));
        // The modifier may have been destroyed during the wait; then no PDF is made and save is
        // not called.
        if (!modifier)
            co_return;
        pages.append({sheet, map});
    }
    save(renderTripSheetsPDF(pages, system), proposedName);
}

} // namespace

void TripPlannerModifier::printItinerary(Trip &trip)
{
    // Everything needed from the trip is read into values here, before the first wait. The
    // coroutine does not touch the trip, which may be deleted while the maps load.
    const QList<TripSheet> sheets = TripBuilder::itinerarySheets(trip, speedFor(trip));
    const MeasurementSystem system = AppSettings::shared().measurementSystem();
    QPointer<TripPlannerModifier> self(this);
    // The returned task is not kept: a QCoro task runs on to its end without it, and the guard
    // makes it visible in runningTasks().
    makeItinerary(self, std::make_shared<TripTaskGuard>(this), sheets, system,
                  safeFileName(trip.name()) + QStringLiteral(" itinerary.pdf"),
                  [self](std::optional<QByteArray> pdf, QString proposed) {
                      if (!self)
                          return;
                      if (!pdf || pdf->isEmpty()) {
                          // No PDF was made: say so rather than save and open an empty file.
                          self->m_state.setImportError(QStringLiteral("Could not save the itinerary: ") +
                                                       QStringLiteral("The PDF could not be made."));
                          self->m_state.setShowImportError(true);
                          return;
                      }
                      // The PDF bytes are copied into the callback because the dialog answers long
                      // after this function has returned.
                      self->m_panels.saveItinerary(self->m_window, proposed,
                                                   [self, data = *pdf](std::optional<QString> path) {
                                                       if (self && path)
                                                           self->writeItinerary(data, *path);
                                                   });
                  });
}

void TripPlannerModifier::writeItinerary(QByteArray pdf, QString path)
{
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed save
    // leaves an existing file as it was. A short write counts as a failure as well.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size() && file.commit()) {
        m_panels.openFile(path);
        return;
    }
    m_state.setImportError(QStringLiteral("Could not save the itinerary: ") + file.errorString());
    m_state.setShowImportError(true);
}

void TripPlannerModifier::exportDays(Trip &trip)
{
    QPointer<TripPlannerModifier> self(this);
    // The identifier is captured instead of the reference, since the trip may be deleted while the
    // folder dialog is open.
    const PersistentIdentifier id = trip.persistentIdentifier();
    m_panels.chooseExportFolder(m_window, [self, id](std::optional<QString> folder) {
        if (!self || !folder)
            return;
        Trip *trip = tripFor(self->m_context, id);
        if (!trip)
            return;
        QStringList problems;
        // The first day that fails ends the export: files already committed for earlier days stay,
        // and the folder is not revealed.
        for (const TripBuilder::DayDocument &day : TripBuilder::dayDocuments(*trip, self->speedFor(*trip))) {
            QSaveFile file(QDir(*folder).filePath(day.fileName));
            const QByteArray bytes = GPXWriter::write(day.document, QStringLiteral("Fernquarry"));
            if (!(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())) {
                self->m_state.setImportError(QStringLiteral("Could not export the trip: ") +
                                             file.errorString());
                self->m_state.setShowImportError(true);
                return;
            }
            problems += GPXCoordinateCheck::problemMessages(day.document);
        }
        // Coordinate problems do not stop the export; those of all days go into one notice. Two
        // messages "A" and "B" become "A", a line break and "B.".
        if (!problems.isEmpty())
            self->m_state.setExportNotice(problems.join(QLatin1Char('\n')) + QLatin1Char('.'));
        self->m_panels.revealFolder(*folder);
    });
}

} // namespace fq
