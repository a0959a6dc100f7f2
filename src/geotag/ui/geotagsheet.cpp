/*
 * Shows the geotag model in a window-modal dialog and passes the user's choices back to it.
 * Buttons and pickers call the model's setters or start its jobs; the widgets are then filled
 * again from the model when it signals a change, so the dialog keeps little state of its own.
 * Writing first asks for confirmation, and a running job gets a progress dialog that can stop it
 * and that goes away when the model reports the end. The hooks let the caller take over choosing a
 * folder, revealing the copies, and showing pins on the map.
 */
#include "geotag/ui/geotagsheet.h"

#include "formats/coordinateformat.h"
#include "platform/filereveal.h"
#include "widgets/appcolors.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace fq {

namespace {

// Handed to the zoomTo hook with the first match; a tenth of a degree of latitude is about 11 km.
constexpr double mapSpanDegrees = 0.1;

QColor secondaryColor(const QWidget *widget)
{
    // The colour is read at the time of the call, so whatever is painted with it has to be made
    // again when the palette changes.
    return widget->palette().color(QPalette::PlaceholderText);
}

QFont captionFont(const QFont &base)
{
    // Expects a font sized in points: 10 pt becomes 8.5 pt.
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

void makeSecondary(QLabel *label)
{
    AppColors::keepSecondaryText(label);
}

// The small picture of a photo in front of each row.
QIcon photoIcon(const QColor &color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.5);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // The brush stays empty until the hills are drawn, since a filled path would turn the open
    // line into a solid shape. It is set afterwards for the small dot.
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(3, 6, 26, 20), 4, 4);
    QPainterPath hills;
    hills.moveTo(5, 24);
    hills.lineTo(13, 15);
    hills.lineTo(18, 20);
    hills.lineTo(21, 17);
    hills.lineTo(27, 24);
    painter.drawPath(hills);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(22, 11.5), 2, 2);
    return QIcon(pixmap);
}

QPushButton *makeButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // In a dialog, push buttons are auto-default, and Enter could press one of them, such as the
    // one that writes to the originals.
    button->setAutoDefault(false);
    return button;
}

} // namespace

GeotagSheet::GeotagSheet(ModelContext &context, Hooks hooks, QWidget *parent)
    : QDialog(parent), m_model(new GeotagSheetModel(context, this)), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("geotagSheet"));
    setWindowTitle(tr("Geotag Your Photos"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 520);
    // The widgets must exist before the signals are connected and the first refresh runs, as the
    // refresh functions use them unchecked.
    build();

    connect(m_model, &GeotagSheetModel::stateChanged, this, &GeotagSheet::refresh);
    connect(m_model, &GeotagSheetModel::tracksChanged, this, &GeotagSheet::refreshTracks);
    connect(m_model, &GeotagSheetModel::copiesWritten, this, [this](const QString &folder) {
        if (m_hooks.reveal)
            m_hooks.reveal(folder);
        else
            revealInFileManager(folder);
    });
    // The model read its tracks in its constructor, before anything was connected to
    // tracksChanged, so the first fill is done by hand.
    refreshTracks();
    refresh();
    // The rows carry the secondary colour of the appearance they were made in.
    AppColors::followPalette(m_list, [this] {
        // Emptying the remembered list makes it differ from the model's matches, which forces the
        // rows to be built again in the new colour.
        m_shownMatches.clear();
        refreshMatches();
    });
}

// The model is a child of the sheet and goes with it; its destructor stops a running job and waits
// for it.
GeotagSheet::~GeotagSheet() = default;

QString GeotagSheet::offsetText(double hours)
{
    // The sign is set apart from the digits to get a real minus sign instead of a hyphen: -3.5
    // reads "UTC−3.5 h" and 0 reads "UTC+0.0 h".
    const QString sign = hours >= 0 ? QStringLiteral("+") : QStringLiteral("\u2212");
    return QStringLiteral("Camera clock: UTC%1%2 h").arg(sign, QString::number(std::abs(hours), 'f', 1));
}

void GeotagSheet::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(14);

    auto *title = new QLabel(tr("Geotag Your Photos"), this);
    QFont titleFont = font();
    titleFont.setPointSizeF(font().pointSizeF() * 1.35);
    titleFont.setBold(true);
    title->setFont(titleFont);
    root->addWidget(title);

    auto *folderRow = new QHBoxLayout;
    QPushButton *chooseButton = makeButton(tr("Choose Photo Folder…"), QStringLiteral("chooseFolder"), this);
    connect(chooseButton, &QPushButton::clicked, this, &GeotagSheet::chooseFolder);
    m_folderLabel = new QLabel(this);
    m_folderLabel->setObjectName(QStringLiteral("folderLabel"));
    makeSecondary(m_folderLabel);
    folderRow->addWidget(chooseButton);
    folderRow->addWidget(m_folderLabel, 1);
    root->addLayout(folderRow);

    auto *trackRow = new QHBoxLayout;
    auto *trackLabel = new QLabel(tr("Track"), this);
    m_trackPicker = new QComboBox(this);
    m_trackPicker->setObjectName(QStringLiteral("trackPicker"));
    trackLabel->setBuddy(m_trackPicker);
    // The activated signal comes from the user's choice and not from clear() or setCurrentIndex(),
    // so refilling the picker does not change the model's track.
    connect(m_trackPicker, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_trackPicker->itemData(index);
        // The first entry carries no id; its invalid data becomes "no track".
        m_model->setTrackID(id.isValid() ? std::optional<ObjectId>(id.value<ObjectId>()) : std::nullopt);
    });
    trackRow->addWidget(trackLabel);
    trackRow->addWidget(m_trackPicker, 1);
    root->addLayout(trackRow);

    auto *offsetRow = new QHBoxLayout;
    offsetRow->setSpacing(4);
    m_offsetLabel = new QLabel(this);
    m_offsetLabel->setObjectName(QStringLiteral("offsetLabel"));
    m_offsetDown = new QToolButton(this);
    m_offsetDown->setObjectName(QStringLiteral("offsetDown"));
    m_offsetDown->setArrowType(Qt::DownArrow);
    m_offsetDown->setAutoRepeat(true);
    m_offsetUp = new QToolButton(this);
    m_offsetUp->setObjectName(QStringLiteral("offsetUp"));
    m_offsetUp->setArrowType(Qt::UpArrow);
    m_offsetUp->setAutoRepeat(true);
    // No range check is needed here, because the model clamps: 13.75 plus one step is 14.25 and
    // ends up as 14.
    connect(m_offsetDown, &QToolButton::clicked, this,
            [this] { m_model->setOffsetHours(m_model->offsetHours() - GeotagSheetModel::offsetStepHours); });
    connect(m_offsetUp, &QToolButton::clicked, this,
            [this] { m_model->setOffsetHours(m_model->offsetHours() + GeotagSheetModel::offsetStepHours); });
    offsetRow->addWidget(m_offsetLabel);
    offsetRow->addSpacing(6);
    offsetRow->addWidget(m_offsetDown);
    offsetRow->addWidget(m_offsetUp);
    offsetRow->addStretch(1);
    root->addLayout(offsetRow);

    auto *note =
        new QLabel(tr("Set this to the time zone your camera's clock was on. Photos more than 5 minutes "
                      "from the track are skipped."),
                   this);
    note->setWordWrap(true);
    note->setFont(captionFont(font()));
    makeSecondary(note);
    root->addWidget(note);

    auto *listArea = new QGridLayout;
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("matchList"));
    // The photo, why it cannot be written (for the few that cannot), its position.
    m_list->setColumnCount(3);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    // The last column would otherwise take the spare width; here it goes to the file name, and the
    // other two are as wide as their text.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_emptyLabel = new QLabel(this);
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    // The label shares the list's grid cell and lies above it, as it was created later. Mouse
    // events pass through it to the list.
    m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    makeSecondary(m_emptyLabel);
    listArea->addWidget(m_list, 0, 0);
    listArea->addWidget(m_emptyLabel, 0, 0, Qt::AlignCenter);
    root->addLayout(listArea, 1);

    m_messageLabel = new QLabel(this);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setFont(captionFont(font()));
    m_messageLabel->setWordWrap(true);
    // Lets the user copy the names of photos that could not be written.
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(m_messageLabel);

    auto *buttons = new QHBoxLayout;
    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    makeSecondary(m_countLabel);
    m_showOnMap = makeButton(tr("Show on Map"), QStringLiteral("showOnMap"), this);
    m_writeCopies = makeButton(tr("Write to Copies…"), QStringLiteral("writeCopies"), this);
    m_writeOriginals = makeButton(tr("Write to Originals…"), QStringLiteral("writeOriginals"), this);
    QPushButton *close = makeButton(tr("Close"), QStringLiteral("close"), this);
    connect(m_showOnMap, &QPushButton::clicked, this, &GeotagSheet::showOnMap);
    connect(m_writeCopies, &QPushButton::clicked, this, [this] { confirmWrite(false); });
    connect(m_writeOriginals, &QPushButton::clicked, this, [this] { confirmWrite(true); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_countLabel);
    buttons->addStretch(1);
    buttons->addWidget(m_showOnMap);
    buttons->addWidget(m_writeCopies);
    buttons->addWidget(m_writeOriginals);
    buttons->addWidget(close);
    root->addLayout(buttons);
}

void GeotagSheet::refreshTracks()
{
    const std::optional<ObjectId> chosen = m_model->trackID();
    m_trackPicker->clear();
    m_trackPicker->addItem(tr("Choose a track"));
    for (const GeotagSheetModel::TrackChoice &track : m_model->tracks())
        m_trackPicker->addItem(track.name, QVariant::fromValue<ObjectId>(track.id));
    // A chosen track that is gone gives -1 from findData(), which becomes 0, the "Choose a track"
    // entry. The ids are stored and looked up as the same type, so that they compare equal.
    const int index = chosen ? m_trackPicker->findData(QVariant::fromValue<ObjectId>(*chosen)) : 0;
    m_trackPicker->setCurrentIndex(std::max(index, 0));
}

void GeotagSheet::refresh()
{
    m_folderLabel->setText(m_model->folderText());

    const double offset = m_model->offsetHours();
    m_offsetLabel->setText(offsetText(offset));
    // The model clamps to these exact limits, so at 14 the up button goes off, which also ends its
    // auto-repeat.
    m_offsetDown->setEnabled(offset > GeotagSheetModel::minimumOffsetHours);
    m_offsetUp->setEnabled(offset < GeotagSheetModel::maximumOffsetHours);

    refreshMatches();

    const std::optional<QString> &message = m_model->message();
    m_messageLabel->setText(message.value_or(QString()));
    // A hidden label takes no room in the layout, so without a message the list gets the space.
    m_messageLabel->setVisible(message.has_value());
}

void GeotagSheet::refreshMatches()
{
    const QList<Geotagger::Match> &matches = m_model->matches();
    // This runs on every state change, also when just the message changed; the rows are built
    // again only if the matches differ.
    if (matches != m_shownMatches) {
        m_shownMatches = matches;
        m_list->clear();
        const QIcon icon = photoIcon(secondaryColor(this));
        const CoordinateFormat format = CoordinateFormat::current();
        QFont positionFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        positionFont.setPointSizeF(captionFont(font()).pointSizeF());
        // The rows are gathered first and added in one call, so the view takes them in one step
        // instead of once per photo.
        QList<QTreeWidgetItem *> items;
        items.reserve(matches.size());
        const QIcon refusedIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
        for (const Geotagger::Match &match : matches) {
            // Said here, before the user starts: writing would only name the photo afterwards.
            const std::optional<QString> refusal = Geotagger::formatRefusal(match.photo.url.toLocalFile());
            auto *item = new QTreeWidgetItem({match.photo.url.fileName(), refusal.value_or(QString()),
                                              format.format(match.latitude, match.longitude)});
            item->setIcon(0, refusal ? refusedIcon : icon);
            if (refusal) {
                for (int column = 0; column < 3; ++column)
                    item->setToolTip(column, *refusal);
            }
            item->setFont(1, captionFont(font()));
            item->setForeground(1, secondaryColor(this));
            item->setFont(2, positionFont);
            item->setForeground(2, secondaryColor(this));
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            items.append(item);
        }
        m_list->addTopLevelItems(items);
    }
    // These lines stay outside the comparison, because the photos can change while the matches do
    // not. Loading 40 photos with no track chosen goes from no matches to no matches, yet the
    // texts must change and the count must read "0 of 40 matched".
    const bool none = matches.isEmpty();
    m_emptyLabel->setText(m_model->emptyText());
    m_emptyLabel->setVisible(none);
    m_countLabel->setText(tr("%1 of %2 matched").arg(matches.size()).arg(m_model->photos().size()));
    m_showOnMap->setEnabled(!none);
    m_writeCopies->setEnabled(!none);
    m_writeOriginals->setEnabled(!none);
}

void GeotagSheet::chooseFolder()
{
    // Shared by the hook and the file dialog. An empty path means that nothing was chosen. It uses
    // the sheet, so a hook has to call it while the sheet exists.
    auto chosen = [this](const QString &path) {
        if (!path.isEmpty())
            runJob(m_model->loadFolder(path), tr("Reading photos…"));
    };
    if (m_hooks.chooseFolder) {
        m_hooks.chooseFolder(this, chosen);
        return;
    }
    auto *dialog = new QFileDialog(this, tr("Choose Photo Folder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, chosen);
    // open() returns at once; the choice arrives later through fileSelected, and the dialog
    // deletes itself when closed.
    dialog->open();
}

void GeotagSheet::showOnMap()
{
    if (m_hooks.setFindResults)
        m_hooks.setFindResults(m_model->findResults());
    // Without a match the map is not moved, but the sheet still closes.
    if (const std::optional<Geotagger::Match> first = m_model->firstMatch(); first && m_hooks.zoomTo)
        m_hooks.zoomTo(first->latitude, first->longitude, mapSpanDegrees);
    accept();
}

void GeotagSheet::confirmWrite(bool originals)
{
    // A set m_confirm means that a question is already open, so a second click does not put up
    // another.
    if (m_confirm || m_model->matches().isEmpty())
        return;
    const auto count = m_model->matches().size();
    m_confirm = new QMessageBox(this);
    m_confirm->setObjectName(QStringLiteral("geotagConfirm"));
    m_confirm->setIcon(originals ? QMessageBox::Warning : QMessageBox::Question);
    const QString title = originals ? tr("Change the original photos?") : tr("Write geotagged copies?");
    m_confirm->setWindowTitle(title);
    m_confirm->setText(title);
    m_confirm->setInformativeText(GeotagSheetModel::confirmationText(originals, count));
    QPushButton *action = originals
                              ? m_confirm->addButton(tr("Write to Originals"), QMessageBox::DestructiveRole)
                              : m_confirm->addButton(tr("Write Copies"), QMessageBox::AcceptRole);
    QPushButton *cancel = m_confirm->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Enter takes the harmless way for originals, which is Cancel, and confirms for copies.
    m_confirm->setDefaultButton(originals ? cancel : action);
    m_confirm->setEscapeButton(cancel);
    m_confirm->setWindowModality(Qt::WindowModal);
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    // The buttons are custom ones, so the clicked button is compared instead of the result code.
    // m_confirm is cleared before writing starts, which lets the next question be asked.
    connect(m_confirm, &QMessageBox::finished, this, [this, action, originals] {
        const bool confirmed = m_confirm && m_confirm->clickedButton() == action;
        m_confirm = nullptr;
        if (confirmed)
            write(originals);
    });
    m_confirm->open();
}

void GeotagSheet::write(bool originals)
{
    // The job has already started when runJob() gets it, as it is created while the arguments are
    // evaluated.
    runJob(m_model->writeMatches(originals), originals ? tr("Writing photos…") : tr("Writing copies…"));
}

void GeotagSheet::runJob(const GeotagSheetModel::Job &job, const QString &label)
{
    // A write that the model refused comes with a finished future and gets no progress dialog. If
    // a job ends after this check, jobFinished still comes in time, since it is sent from this
    // thread's event loop after the connections below are made.
    if (job.future.isFinished() || m_progress)
        return;
    // A range of 0 to 0 shows a busy bar until the first progress signal brings the total.
    m_progress = new QProgressDialog(label, tr("Cancel"), 0, 0, this);
    m_progress->setObjectName(QStringLiteral("geotagProgress"));
    m_progress->setWindowModality(Qt::WindowModal);
    // Reaching the total would otherwise reset and hide the dialog before the result is applied;
    // jobFinished closes it instead.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setMinimumDuration(300);
    // The dialog is the context of these connections, so they end with it and the next job starts
    // with fresh ones.
    connect(m_model, &GeotagSheetModel::progress, m_progress, [this](int done, int total) {
        m_progress->setMaximum(total);
        // In a modal dialog setValue() may process events, and jobFinished may clear m_progress
        // meanwhile, so nothing uses the pointer after this.
        m_progress->setValue(done);
    });
    // Cancelling just raises the flag. m_progress stays set until the worker has ended and
    // jobFinished arrives.
    connect(m_progress, &QProgressDialog::canceled, m_progress, [job] { job.stop(); });
    connect(m_model, &GeotagSheetModel::jobFinished, m_progress, [this] {
        // The member is cleared first, so a new job can have its own dialog. The old one is cut
        // off from the stop flag and deleted later, because this code runs in a connection that
        // belongs to it.
        QProgressDialog *progress = std::exchange(m_progress, nullptr);
        progress->disconnect();
        progress->hide();
        progress->deleteLater();
    });
}

} // namespace fq
