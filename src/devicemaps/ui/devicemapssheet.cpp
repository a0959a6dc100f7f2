/*
 * Builds the sheet for the maps on a device or card and keeps it in step with its model. User
 * actions go to the model as calls such as install(), remove() or choose(); the model's signals
 * come back to the refresh methods, which read its state afresh and rewrite the widgets. The sheet
 * holds little state of its own: the drop highlight, a running eject and the open dialogs. The
 * constructor has to create every widget before the first refresh, as the refresh methods use them
 * unchecked. Leaving goes through donePressed(), which asks first while a copy runs.
 */
#include "devicemaps/ui/devicemapssheet.h"

#include "widgets/appcolors.h"
#include "widgets/openpanelpicker.h"
#include "widgets/symbolicon.h"
#include "devices/bytecount.h"
#include "diagnostics/reportproblemmodel.h"
#include "diagnostics/ui/reportproblemsheet.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace fq {

namespace {

QColor secondaryColour(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    return colour;
}

// Plain text matters because QLabel otherwise guesses the format: a file named "<b>x</b>.img"
// would be shown as a bold x instead of its real name.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // names come from the device
    label->setWordWrap(true);
    return label;
}

void makeSecondary(QLabel *label)
{
    AppColors::keepSecondaryText(label);
}

// Empties a layout that is about to be filled again. Widgets go through deleteLater() because the
// one being removed may be the button whose click led here. A row is a single container widget, so
// its labels and button go with it.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        // takeAt() hands the item over, and the item doesn't own its widget, so both need
        // deleting. A stretch has no widget and ends here.
        delete item;
    }
}

// The dashed zone maps are dropped on.
class MapsDropZone : public QWidget
{
public:
    explicit MapsDropZone(DeviceMapsSheet *sheet) : QWidget(sheet), m_sheet(sheet) { setAcceptDrops(true); }

protected:
    // The outline's colour follows the sheet's drop flag, so setDropTargeted() has to ask for a
    // repaint when the flag changes.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_sheet->isDropTargeted() ? AppColors::lime() : AppColors::withOpacity(secondaryColour(this), 0.4),
                 1.5);
        // Dash lengths count in pen widths, so dividing by the width of 1.5 gives dashes and gaps
        // of 5 units each.
        pen.setDashPattern({5 / 1.5, 5 / 1.5});
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The inset is half the pen width; without it the outer half of the line would be cut off
        // at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
    // Checks just that files or links are dragged and no work is running. Whether one of them is a
    // map is decided on the drop, in dropURLs(), so the zone can light up for a file that is then
    // refused.
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (m_sheet->model()->isWorking() || !event->mimeData()->hasUrls())
            return event->ignore();
        m_sheet->setDropTargeted(true);
        event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { m_sheet->setDropTargeted(false); }
    void dropEvent(QDropEvent *event) override
    {
        // A drop isn't followed by a leave event, so the highlight has to be taken off here as
        // well.
        m_sheet->setDropTargeted(false);
        if (m_sheet->dropURLs(event->mimeData()->urls()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

private:
    DeviceMapsSheet *m_sheet;
};

// Puts the size first and then says why the row has, or lacks, a "Remove…" button. For a protected
// file the reason is followed by another sentence, so the reason has to be a full sentence itself.
QString rowDetails(const DeviceMapsModel::Row &row)
{
    const QString size = formatByteCount(qint64(row.file.size));
    switch (row.status.kind) {
    case MapFileStatus::Kind::installedByFernquarry:
        return size + QStringLiteral(" · installed by Fernquarry");
    case MapFileStatus::Kind::readOnly:
        return size + QStringLiteral(" · not installed by Fernquarry, so it's left as it is");
    case MapFileStatus::Kind::protected_:
        return size + QStringLiteral(" · ") + row.status.reason + QStringLiteral(" Fernquarry never changes it.");
    }
    // Reached just for a value outside the enum; the size alone is still true then.
    return size;
}

struct SupportLine
{
    // The name given to mapsSymbolPixmap(), which refreshSupport() also sets as the icon's object
    // name. Both pointers refer to string literals, so copies of the struct stay valid.
    const char *symbol;
    const char *text;
};

// Each answer needs a symbol that mapsSymbolPixmap() can draw by itself. The unknown case leaves
// the switch and shares the last return with values outside the enum, so the text claims no limit
// that isn't known.
SupportLine supportLine(MapSupport support)
{
    switch (support) {
    case MapSupport::notSupported:
        return {"xmark.circle", "This device can't load extra maps."};
    case MapSupport::singleGmapsupp:
        return {"1.circle", "This device reads one extra map, named gmapsupp.img."};
    case MapSupport::multipleImg:
        return {"square.stack", "This device reads several maps."};
    case MapSupport::unknown:
        break;
    }
    return {"questionmark.circle",
            "Fernquarry doesn't know how many maps this device reads. Maps are installed under their own name."};
}

} // namespace

// The footer shows just the host of each entry, while a click opens the whole address.
QStringList freeMapSites()
{
    return {QStringLiteral("https://garmin.openstreetmap.nl"), QStringLiteral("https://extract.bbbike.org")};
}

QPixmap mapsSymbolPixmap(const QString &name, const QColor &colour, int size)
{
    if (hasSymbol(name))
        return symbolPixmap(name, colour, size);
    const qreal ratio = 2.0;
    QPixmap pixmap(int(size * ratio), int(size * ratio));
    pixmap.fill(Qt::transparent);
    // Has to come before the painter is created: a size of 16 makes a 32 by 32 pixel image, and
    // the ratio lets the drawing below keep counting in 16 units.
    pixmap.setDevicePixelRatio(ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // One unit stays free on each side for the thickness of the pen. At size 16 the box runs from
    // 1 to 15, so w below is 14.
    const QRectF r(1, 1, size - 2, size - 2);
    // The line grows with the symbol but stays readable when small: size 16 gives 1.44, while size
    // 12 would give 1.08 and is raised to 1.2.
    QPen pen(colour, std::max(1.2, size * 0.09));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto circled = [&] { p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5)); };
    const double w = r.width();
    const QPointF c = r.center();
    if (name == u"lock.fill") {
        // Angles are in sixteenths of a degree, so this is the upper half circle of the shackle.
        // Its box starts at 0.05 w and is 0.5 w high, so the arc ends at 0.3 w, where the two
        // straight legs take over down to the body at 0.45 w.
        p.drawArc(QRectF(c.x() - w * 0.22, r.top() + w * 0.05, w * 0.44, w * 0.5), 0, 180 * 16);
        p.drawLine(QPointF(c.x() - w * 0.22, r.top() + w * 0.3), QPointF(c.x() - w * 0.22, r.top() + w * 0.45));
        p.drawLine(QPointF(c.x() + w * 0.22, r.top() + w * 0.3), QPointF(c.x() + w * 0.22, r.top() + w * 0.45));
        // The body is filled without an outline, which would make it wider than its box by half a
        // pen on each side.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(r.left() + w * 0.15, r.top() + w * 0.45, w * 0.7, w * 0.5), w * 0.08, w * 0.08);
    } else if (name == u"checkmark.circle") {
        circled();
        QPainterPath tick;
        tick.moveTo(c.x() - w * 0.22, c.y());
        tick.lineTo(c.x() - w * 0.05, c.y() + w * 0.17);
        tick.lineTo(c.x() + w * 0.24, c.y() - w * 0.18);
        p.drawPath(tick);
    } else if (name == u"xmark.circle") {
        circled();
        const double d = w * 0.17;
        p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
        p.drawLine(c + QPointF(d, -d), c + QPointF(-d, d));
    } else if (name == u"questionmark.circle" || name == u"1.circle") {
        circled();
        QFont font;
        // In pixels of the drawing's own units, so the sign fits the circle whatever the screen's
        // font scaling: size 16 gives 9.
        font.setPixelSize(int(size * 0.62));
        font.setBold(true);
        p.setFont(font);
        p.drawText(r, Qt::AlignCenter, name == u"1.circle" ? QStringLiteral("1") : QStringLiteral("?"));
    } else if (name == u"square.stack") {
        p.drawRoundedRect(QRectF(r.left() + w * 0.1, r.top() + w * 0.3, w * 0.8, w * 0.6), 2, 2);
        p.drawLine(QPointF(r.left() + w * 0.2, r.top() + w * 0.18), QPointF(r.right() - w * 0.2, r.top() + w * 0.18));
        p.drawLine(QPointF(r.left() + w * 0.3, r.top() + w * 0.06), QPointF(r.right() - w * 0.3, r.top() + w * 0.06));
    } else if (name == u"square.and.arrow.down") {
        QPainterPath tray;
        // The path starts and ends short of the middle and isn't closed, which leaves the top open
        // from 0.3 w to 0.7 w for the arrow to pass through.
        tray.moveTo(r.left() + w * 0.3, r.top() + w * 0.35);
        tray.lineTo(r.left() + w * 0.12, r.top() + w * 0.35);
        tray.lineTo(r.left() + w * 0.12, r.bottom());
        tray.lineTo(r.right() - w * 0.12, r.bottom());
        tray.lineTo(r.right() - w * 0.12, r.top() + w * 0.35);
        tray.lineTo(r.right() - w * 0.3, r.top() + w * 0.35);
        p.drawPath(tray);
        p.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.top() + w * 0.62));
        p.drawLine(QPointF(c.x() - w * 0.16, r.top() + w * 0.46), QPointF(c.x(), r.top() + w * 0.62));
        p.drawLine(QPointF(c.x() + w * 0.16, r.top() + w * 0.46), QPointF(c.x(), r.top() + w * 0.62));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // The dot is 0.4 w across, 5.6 units at size 16. A map row gets it when the symbol set has
        // no "map".
        p.drawEllipse(QRectF(c.x() - w * 0.2, c.y() - w * 0.2, w * 0.4, w * 0.4));
    }
    return pixmap;
}

// Builds the sheet from top to bottom, then connects the model, then fills the widgets in. The
// model must not be null: it is used from the first line on.
DeviceMapsSheet::DeviceMapsSheet(DeviceMapsModel *model, std::function<void()> onClose, QWidget *parent)
    : QDialog(parent), m_model(model), m_onClose(std::move(onClose))
{
    // The sheet takes the model over and deletes it with itself, so the caller must not delete it
    // or share it with a second sheet.
    model->setParent(this);
    setObjectName(QStringLiteral("deviceMapsSheet"));
    setWindowTitle(tr("Maps"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    // Hides instead of closing, because close() would come back through closeEvent(), which
    // ignores the event and calls donePressed() again.
    if (!m_onClose)
        m_onClose = [this] { hide(); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    buildHeading(layout);

    // Storage line: a summary, or the "Install on" picker; a lone card adds "This card is for".
    m_storageLine = new QWidget(this);
    auto *storageLayout = new QVBoxLayout(m_storageLine);
    storageLayout->setContentsMargins(0, 0, 0, 0);
    storageLayout->setSpacing(6);
    m_storageSummary = plainLabel({}, m_storageLine);
    m_storageSummary->setObjectName(QStringLiteral("storageSummary"));
    makeSecondary(m_storageSummary);
    storageLayout->addWidget(m_storageSummary);
    // The summary and this row take turns: refreshStorageLine() shows one of them, or neither when
    // there is no storage.
    m_storagePickerRow = new QWidget(m_storageLine);
    auto *pickerLayout = new QHBoxLayout(m_storagePickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->addWidget(new QLabel(tr("Install on"), m_storagePickerRow));
    m_storagePicker = new QComboBox(m_storagePickerRow);
    m_storagePicker->setObjectName(QStringLiteral("storagePicker"));
    pickerLayout->addWidget(m_storagePicker, 1);
    storageLayout->addWidget(m_storagePickerRow);
    // activated comes from a user's choice and not from changes made in code, so refilling the box
    // doesn't start a scan. The storage has to be set before the scan, which reads the selection.
    connect(m_storagePicker, &QComboBox::activated, this, [this](int index) {
        m_model->setSelectedStorageID(m_storagePicker->itemData(index).toString());
        m_model->scanMaps();
    });
    m_cardPickerRow = new QWidget(m_storageLine);
    auto *cardLayout = new QHBoxLayout(m_cardPickerRow);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(new QLabel(tr("This card is for"), m_cardPickerRow));
    m_cardPicker = new QComboBox(m_cardPickerRow);
    m_cardPicker->setObjectName(QStringLiteral("cardPicker"));
    // This entry carries no id, which the handler below turns into "no device" instead of an
    // invalid id.
    m_cardPicker->addItem(tr("A device not listed here"), QString());
    for (const GarminDevice &device : m_model->devices())
        m_cardPicker->addItem(m_model->deviceName(device), device.id.toString());
    cardLayout->addWidget(m_cardPicker, 1);
    storageLayout->addWidget(m_cardPickerRow);
    m_cardPickerRow->setVisible(m_model->target().kind == MapsTarget::Kind::standaloneCard);
    connect(m_cardPicker, &QComboBox::activated, this, [this](int index) {
        const QString id = m_cardPicker->itemData(index).toString();
        // No scan is asked for here: the model's cardForDeviceIDChanged signal leads to it,
        // together with a new support line.
        m_model->setCardForDeviceID(id.isEmpty() ? std::nullopt : std::optional<QUuid>(QUuid(id)));
    });
    layout->addWidget(m_storageLine);

    // Map support.
    auto *support = new QWidget(this);
    auto *supportLayout = new QHBoxLayout(support);
    supportLayout->setContentsMargins(0, 0, 0, 0);
    supportLayout->setSpacing(6);
    m_supportIcon = new QLabel(support);
    m_supportText = plainLabel({}, support);
    makeSecondary(m_supportText);
    supportLayout->addWidget(m_supportIcon, 0, Qt::AlignTop);
    supportLayout->addWidget(m_supportText, 1);
    layout->addWidget(support);

    // The map list, 160 high.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("mapList"));
    scroll->setFixedHeight(160);
    scroll->setWidgetResizable(true);
    // Rows are added to this holder, not to the scroll area, so a long list scrolls inside the
    // fixed height instead of stretching the sheet.
    m_rowsHolder = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setContentsMargins(8, 8, 8, 8);
    m_rowsLayout->setSpacing(8);
    scroll->setWidget(m_rowsHolder);
    layout->addWidget(scroll);

    // Drop zone.
    m_dropZone = new MapsDropZone(this);
    m_dropZone->setObjectName(QStringLiteral("dropZone"));
    auto *dropLayout = new QVBoxLayout(m_dropZone);
    dropLayout->setContentsMargins(14, 14, 14, 14);
    dropLayout->setSpacing(6);
    auto *dropIcon = new QLabel(m_dropZone);
    // pixelSize() is -1 for a font set in points, and a pixmap can't be made from that, so 22
    // stands in.
    dropIcon->setPixmap(mapsSymbolPixmap(QStringLiteral("square.and.arrow.down"), secondaryColour(this),
                                         AppFonts::title2().pixelSize() > 0 ? AppFonts::title2().pixelSize() : 22));
    dropLayout->addWidget(dropIcon, 0, Qt::AlignHCenter);
    dropLayout->addWidget(new QLabel(tr("Drop a map (.img) here, or"), m_dropZone), 0, Qt::AlignHCenter);
    m_chooseButton = new QPushButton(tr("Choose Map…"), m_dropZone);
    // Buttons in a QDialog are auto-default, so Return could press this one instead of "Done". The
    // other action buttons of the sheet switch it off for the same reason.
    m_chooseButton->setAutoDefault(false);
    connect(m_chooseButton, &QPushButton::clicked, this, &DeviceMapsSheet::choosePressed);
    dropLayout->addWidget(m_chooseButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_dropZone);

    // Status area.
    m_pendingBox = new QWidget(this);
    auto *pendingLayout = new QVBoxLayout(m_pendingBox);
    pendingLayout->setContentsMargins(0, 0, 0, 0);
    pendingLayout->setSpacing(8);
    m_pendingTitle = plainLabel({}, m_pendingBox);
    QFont bold = m_pendingTitle->font();
    bold.setBold(true);
    m_pendingTitle->setFont(bold);
    m_pendingMessage = plainLabel({}, m_pendingBox);
    // The buttons live in their own widget because the choices differ from one conflict to the
    // next: refreshStatus() empties this layout and fills it again, leaving the title and message
    // in place.
    m_pendingButtons = new QWidget(m_pendingBox);
    auto *buttonsLayout = new QHBoxLayout(m_pendingButtons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    pendingLayout->addWidget(m_pendingTitle);
    pendingLayout->addWidget(m_pendingMessage);
    pendingLayout->addWidget(m_pendingButtons);
    layout->addWidget(m_pendingBox);

    m_progressRow = new QWidget(this);
    auto *progressLayout = new QHBoxLayout(m_progressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    m_progressLabel = new QLabel(m_progressRow);
    m_progress = new QProgressBar(m_progressRow);
    // A thousand steps, so the bar moves visibly during a long copy: one step is 0.1 percent.
    // refreshStatus() scales the fraction to match, so both have to change together.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    auto *cancel = new QPushButton(tr("Cancel"), m_progressRow);
    cancel->setObjectName(QStringLiteral("cancelCopy"));
    cancel->setAutoDefault(false);
    // Asks instead of cancelling at once; the model is told after the answer.
    connect(cancel, &QPushButton::clicked, this, &DeviceMapsSheet::askToStop);
    progressLayout->addWidget(m_progressLabel);
    progressLayout->addWidget(m_progress, 1);
    progressLayout->addWidget(cancel);
    layout->addWidget(m_progressRow);

    m_doneBox = new QWidget(this);
    auto *doneLayout = new QVBoxLayout(m_doneBox);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    doneLayout->setSpacing(6);
    auto *doneLine = new QWidget(m_doneBox);
    auto *doneLineLayout = new QHBoxLayout(doneLine);
    doneLineLayout->setContentsMargins(0, 0, 0, 0);
    m_doneIcon = new QLabel(doneLine);
    m_doneIcon->setPixmap(mapsSymbolPixmap(QStringLiteral("checkmark.circle"), AppColors::limeText(), 16));
    m_doneText = plainLabel({}, doneLine);
    AppColors::keepColours(m_doneText, {QPalette::WindowText}, [](bool dark) { return AppColors::limeText(dark); });
    doneLineLayout->addWidget(m_doneIcon);
    doneLineLayout->addWidget(m_doneText, 1);
    doneLayout->addWidget(doneLine);
    // Shown apart from the success line, as refreshStatus() hides this row when there is no volume
    // to eject.
    m_ejectRow = new QWidget(m_doneBox);
    auto *ejectLayout = new QHBoxLayout(m_ejectRow);
    ejectLayout->setContentsMargins(0, 0, 0, 0);
    auto *ejectNote = new QLabel(tr("Eject before unplugging."), m_ejectRow);
    makeSecondary(ejectNote);
    m_ejectButton = new QPushButton(tr("Eject"), m_ejectRow);
    m_ejectButton->setAutoDefault(false);
    connect(m_ejectButton, &QPushButton::clicked, this, &DeviceMapsSheet::ejectPressed);
    ejectLayout->addWidget(ejectNote);
    ejectLayout->addWidget(m_ejectButton);
    ejectLayout->addStretch(1);
    doneLayout->addWidget(m_ejectRow);
    layout->addWidget(m_doneBox);

    m_warning = plainLabel({}, this);
    m_warning->setObjectName(QStringLiteral("mapsWarning"));
    m_warning->setFont(AppFonts::callout());
    makeSecondary(m_warning);
    layout->addWidget(m_warning);

    // Text and report button share this row, and refreshStatus() finds it as the parent of the
    // error label. Moving the label elsewhere would make it hide the wrong widget.
    auto *errorRow = new QWidget(this);
    auto *errorLayout = new QVBoxLayout(errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    m_error = plainLabel({}, errorRow);
    m_error->setObjectName(QStringLiteral("mapsError"));
    m_error->setFont(AppFonts::callout());
    AppColors::keepColours(m_error, {QPalette::WindowText},
                           [](bool dark) { return AppColors::errorText(dark); });
    m_reportButton = new QPushButton(tr("Report This Problem…"), errorRow);
    m_reportButton->setAutoDefault(false);
    connect(m_reportButton, &QPushButton::clicked, this, &DeviceMapsSheet::reportPressed);
    errorLayout->addWidget(m_error);
    errorLayout->addWidget(m_reportButton, 0, Qt::AlignLeft);
    layout->addWidget(errorRow);

    m_restoreButton = new QPushButton(tr("Restore Backup to Device"), this);
    m_restoreButton->setAutoDefault(false);
    connect(m_restoreButton, &QPushButton::clicked, this, [this] { m_model->restoreBackup(); });
    layout->addWidget(m_restoreButton, 0, Qt::AlignLeft);

    // Footer: the free-map sites and "Done".
    auto *footer = new QHBoxLayout;
    footer->setSpacing(4);
    auto *where = new QLabel(tr("Where do I get free maps?"), this);
    where->setFont(AppFonts::caption());
    makeSecondary(where);
    footer->addWidget(where);
    const QStringList sites = freeMapSites();
    for (int i = 0; i < sites.size(); ++i) {
        if (i > 0) {
            auto *dot = new QLabel(QStringLiteral("·"), this);
            dot->setFont(AppFonts::caption());
            makeSecondary(dot);
            footer->addWidget(dot);
        }
        const QUrl url(sites.at(i));
        auto *link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString(), url.host()), this);
        // Rich text is needed for the link to work. The text comes from the fixed list above and
        // not from a device, so plainLabel() isn't used here.
        link->setTextFormat(Qt::RichText);
        link->setOpenExternalLinks(true);
        link->setFont(AppFonts::caption());
        footer->addWidget(link);
    }
    footer->addStretch(1);
    m_doneButton = new QPushButton(tr("Done"), this);
    // Return presses "Done", which makes the plain way out the default instead of an action that
    // changes the device.
    m_doneButton->setDefault(true);
    connect(m_doneButton, &QPushButton::clicked, this, &DeviceMapsSheet::donePressed);
    footer->addWidget(m_doneButton);
    layout->addLayout(footer);

    OpenPanelPicker::Options options;
    options.title = tr("Choose Map");
    options.extensions = {QStringLiteral("img")};
    options.filterName = tr("Garmin maps");
    m_picker = new OpenPanelPicker(this, options, this);
    // One map is installed at a time, so the first path is taken. Choosing nothing gives an empty
    // list and changes nothing.
    connect(m_picker, &OpenPanelPicker::picked, this, [this](const QStringList &paths) {
        if (!paths.isEmpty() && m_model)
            m_model->install(paths.first());
    });

    DeviceMapsModel *m = m_model;
    // Both signals change what the storage line says: the first the list of entries, the second
    // which of them is current.
    connect(m, &DeviceMapsModel::storagesChanged, this, &DeviceMapsSheet::refreshStorageLine);
    connect(m, &DeviceMapsModel::selectedStorageIDChanged, this, &DeviceMapsSheet::refreshStorageLine);
    // The card's device decides how many maps are supported, so the support line is redone before
    // the folder is read again.
    connect(m, &DeviceMapsModel::cardForDeviceIDChanged, this, [this] {
        refreshSupport();
        m_model->scanMaps();
    });
    connect(m, &DeviceMapsModel::rowsChanged, this, &DeviceMapsSheet::refreshRows);
    // A map written or removed changes the free space the storage line shows.
    connect(m, &DeviceMapsModel::rowsChanged, this, &DeviceMapsSheet::refreshStorageLine);
    // These signals share one handler because the parts of the status area depend on each other.
    // The list compiles just while they all have the same signature.
    for (auto signal : {&DeviceMapsModel::phaseChanged, &DeviceMapsModel::pendingChanged,
                        &DeviceMapsModel::warningChanged, &DeviceMapsModel::errorMessageChanged,
                        &DeviceMapsModel::errorContextChanged, &DeviceMapsModel::lastBackupChanged,
                        &DeviceMapsModel::ejectVolumesChanged})
        connect(m, signal, this, &DeviceMapsSheet::refreshStatus);

    // Signals sent before the connections above were missed, so the current state is read once by
    // hand. refreshStatus() comes last because it fits the sheet's height to what the others have
    // shown or hidden.
    refreshStorageLine();
    refreshSupport();
    refreshRows();
    refreshStatus();
}

DeviceMapsSheet::~DeviceMapsSheet() = default;

// Adds the title and the "Beta" badge to the layout. The text is set once, from the target the
// model has at that moment, so the target is expected to stay the same while the sheet lives.
void DeviceMapsSheet::buildHeading(QVBoxLayout *layout)
{
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    const QString title = m_model->target().kind == MapsTarget::Kind::standaloneCard
                              ? QStringLiteral("Maps on ") + QString::fromUtf8(standaloneCardLabel)
                              : QStringLiteral("Maps on ") + m_model->deviceName(m_model->target().device);
    auto *titleLabel = plainLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("mapsTitle"));
    QFont font = AppFonts::title3();
    font.setBold(true);
    titleLabel->setFont(font);
    // Undoes what plainLabel() switched on: a wrapping label next to a stretch would be squeezed
    // and break the title over several lines.
    titleLabel->setWordWrap(false);
    heading->addWidget(titleLabel);
    auto *beta = new QLabel(tr("Beta"), this);
    beta->setAccessibleName(tr("Beta feature"));
    QFont caption = AppFonts::caption();
    caption.setBold(true);
    beta->setFont(caption);
    const QColor lime = AppColors::lime();
    // HexArgb writes the alpha before the colour, the order style sheets read. The plain name()
    // used for the text leaves alpha out, which would make the background as strong as the letters
    // and hide them.
    beta->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 7px; }")
                            .arg(lime.name(), AppColors::withOpacity(lime, 0.2).name(QColor::HexArgb)));
    heading->addWidget(beta, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    layout->addLayout(heading);
}

QString DeviceMapsSheet::storageSummary(const GarminDeviceStorage &storage) const
{
    // The free space is asked for on each call, so a refresh shows the current figure. When it
    // can't be read the name stands alone, rather than with a misleading 0.
    if (const std::optional<qint64> free = m_model->fs().availableCapacity(storage.root))
        return storage.displayName() + QStringLiteral(" · ") + formatByteCount(*free) + QStringLiteral(" free");
    return storage.displayName();
}

// No storage hides both forms, one shows the summary, and two or more show the picker. The picker
// is filled from scratch each time, since both the entries and their free space may have changed.
void DeviceMapsSheet::refreshStorageLine()
{
    const QList<GarminDeviceStorage> &storages = m_model->storages();
    const bool picker = storages.size() >= 2;
    m_storagePickerRow->setVisible(picker);
    const std::optional<GarminDeviceStorage> selected = m_model->selectedStorage();
    m_storageSummary->setVisible(!picker && selected);
    if (!picker && selected)
        m_storageSummary->setText(storageSummary(*selected));
    if (picker) {
        // Clearing and adding move the current index; the blocker keeps these steps from being
        // reported as changes of selection.
        const QSignalBlocker blocker(m_storagePicker);
        m_storagePicker->clear();
        for (const GarminDeviceStorage &storage : storages)
            m_storagePicker->addItem(storageSummary(storage), storage.root);
        // Entries carry the storage's root as their data, the same value the handler hands back as
        // the id. An id that matches no entry gives -1, and the box then shows no selection.
        m_storagePicker->setCurrentIndex(m_storagePicker->findData(m_model->selectedStorageID().value_or(QString())));
    }
}

// Also decides whether maps can be added at all: "Choose Map…" sits inside the drop zone, so
// hiding the zone takes away both ways in for a device that can't load maps.
void DeviceMapsSheet::refreshSupport()
{
    const SupportLine line = supportLine(m_model->mapSupport());
    m_supportIcon->setPixmap(mapsSymbolPixmap(QString::fromLatin1(line.symbol), secondaryColour(this), 16));
    m_supportIcon->setObjectName(QString::fromLatin1(line.symbol));
    m_supportText->setText(QString::fromUtf8(line.text));
    m_dropZone->setVisible(m_model->mapSupport() != MapSupport::notSupported);
}

// Builds the list anew from the model's rows instead of comparing old and new. It runs after each
// scan, so it must leave nothing behind that points at the previous rows.
void DeviceMapsSheet::refreshRows()
{
    clearLayout(m_rowsLayout);
    // The old buttons are waiting to be deleted, and refreshEnabled() at the end walks this list,
    // so the pointers have to go now.
    m_removeButtons.clear();
    const QList<DeviceMapsModel::Row> &rows = m_model->rows();
    if (rows.isEmpty()) {
        auto *empty = new QLabel(tr("No maps in the Garmin folder."), m_rowsHolder);
        makeSecondary(empty);
        m_rowsLayout->addWidget(empty);
        empty->show();
    }
    for (const DeviceMapsModel::Row &row : rows) {
        auto *line = new QWidget(m_rowsHolder);
        line->setObjectName(QStringLiteral("mapRow"));
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel(line);
        icon->setFixedWidth(18);
        const QString symbol =
            row.status.kind == MapFileStatus::Kind::protected_ ? QStringLiteral("lock.fill") : QStringLiteral("map");
        icon->setObjectName(symbol);
        icon->setPixmap(mapsSymbolPixmap(symbol, secondaryColour(this), 16));
        lineLayout->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(plainLabel(row.file.name, line));
        auto *details = plainLabel(rowDetails(row), line);
        details->setFont(AppFonts::caption());
        makeSecondary(details);
        texts->addWidget(details);
        lineLayout->addLayout(texts, 1);
        // The other kinds get no button at all rather than a disabled one, because no later state
        // of the same file on this list makes removal possible.
        if (row.status.kind == MapFileStatus::Kind::installedByFernquarry) {
            auto *remove = new QPushButton(tr("Remove…"), line);
            remove->setAutoDefault(false);
            // The row is captured by value: the model's list may be replaced by a scan while this
            // button still exists.
            connect(remove, &QPushButton::clicked, this, [this, row] { askToRemove(row); });
            lineLayout->addWidget(remove, 0, Qt::AlignVCenter);
            m_removeButtons << remove;
        }
        m_rowsLayout->addWidget(line);
        line->show(); // at once, not a turn later: the list must never show a stale state
    }
    // Takes up the spare height, so a short list stays at the top instead of being spread over the
    // holder.
    m_rowsLayout->addStretch(1);
    // New buttons start out enabled, so during a copy they have to be switched off after they are
    // made.
    refreshEnabled();
}

// Redraws the whole status area from the model, whichever signal called it. The parts are
// independent in visibility: a finished copy can show its success line, a warning and the restore
// button together.
void DeviceMapsSheet::refreshStatus()
{
    const std::optional<DeviceMapsModel::Pending> &pending = m_model->pending();
    m_pendingBox->setVisible(pending.has_value());
    if (pending) {
        m_pendingTitle->setText(pending->existing + QStringLiteral(" is already on the device."));
        m_pendingMessage->setVisible(pending->message.has_value());
        m_pendingMessage->setText(pending->message.value_or(QString()));
        // The choices are made anew each time, also when just the progress changed. A click on one
        // of them may lead back here through choose(), which is why clearLayout() deletes late.
        clearLayout(m_pendingButtons->layout());
        for (const MapConflictChoice choice : pending->options) {
            auto *button = new QPushButton(conflictChoiceTitle(choice), m_pendingButtons);
            button->setAutoDefault(false);
            // The choice is copied into the handler, since the pending conflict may be gone from
            // the model once it is answered.
            connect(button, &QPushButton::clicked, this, [this, choice] { m_model->choose(choice); });
            m_pendingButtons->layout()->addWidget(button);
            button->show();
        }
        // QLayout has no addStretch(), hence the cast; it holds because the constructor gives this
        // widget a QHBoxLayout.
        static_cast<QHBoxLayout *>(m_pendingButtons->layout())->addStretch(1);
    }

    const DeviceMapsModel::Phase &phase = m_model->phase();
    m_progressRow->setVisible(phase.kind == DeviceMapsModel::Phase::Kind::working);
    if (phase.kind == DeviceMapsModel::Phase::Kind::working) {
        // The fraction is clamped first, so a value slightly outside 0 to 1 still lands in the
        // bar's range: 0.4567 gives 456, and 1.02 gives 1000.
        m_progress->setValue(int(std::clamp(phase.progress.fraction, 0.0, 1.0) * 1000));
        m_progressLabel->setText(phase.progress.phase == MapInstallProgress::Phase::copying ? tr("Copying…")
                                                                                            : tr("Verifying…"));
    }
    m_doneBox->setVisible(phase.kind == DeviceMapsModel::Phase::Kind::done);
    m_doneText->setText(phase.message);
    m_ejectRow->setVisible(!m_model->ejectVolumes().isEmpty());

    m_warning->setVisible(m_model->warning().has_value());
    m_warning->setText(m_model->warning().value_or(QString()));
    m_error->parentWidget()->setVisible(m_model->errorMessage().has_value());
    m_error->setText(m_model->errorMessage().value_or(QString()));
    // The button sits in the error row, so it appears when there is both a message and a context
    // to report.
    m_reportButton->setVisible(m_model->errorContext().has_value());
    // Hidden during work, so that a restore can't be started while a copy is writing to the same
    // device.
    m_restoreButton->setVisible(m_model->lastBackup().has_value() && !m_model->isWorking());
    // isWorking() may have changed with the phase, and the controls outside the status area depend
    // on it.
    refreshEnabled();
    // Boxes have come or gone, so the height is fitted again; the width stays at the fixed 560.
    adjustSize();
}

// Locks what would change the target or start a second job while one runs. "Cancel" and "Done" are
// left out on purpose of this list, because they are the ways to stop the copy.
void DeviceMapsSheet::refreshEnabled()
{
    const bool working = m_model->isWorking();
    m_storagePicker->setEnabled(!working);
    m_cardPicker->setEnabled(!working);
    m_chooseButton->setEnabled(!working);
    for (QPushButton *button : std::as_const(m_removeButtons))
        button->setEnabled(!working);
}

void DeviceMapsSheet::setDropTargeted(bool on)
{
    // Drag events can repeat the same state; without a change there is nothing to repaint.
    if (m_dropTargeted == on)
        return;
    m_dropTargeted = on;
    m_dropZone->update();
}

// Installs the first local file ending in .img, in any letter case, and ignores the rest: of
// "notes.txt", "a.IMG" and "b.img" just "a.IMG" is installed. The result tells the drop zone
// whether to accept the drop, and says nothing about whether the installation succeeds.
bool DeviceMapsSheet::dropURLs(const QList<QUrl> &urls)
{
    if (!m_model || m_model->isWorking() || urls.isEmpty())
        return false;
    for (const QUrl &url : urls) {
        // suffix() is the part after the last dot, so "map.img.zip" counts as zip and is passed
        // over. Web links are skipped, since install() needs a path on this computer.
        if (url.isLocalFile() && QFileInfo(url.path()).suffix().toLower() == u"img") {
            m_model->install(url.toLocalFile());
            return true;
        }
    }
    return false;
}

// Returns before a file is chosen; the path arrives later through the picker's picked signal,
// connected in the constructor.
void DeviceMapsSheet::choosePressed()
{
    m_picker->setPresented(true);
}

// The shared way out for the button and the window's close button. During a copy it just asks, and
// agreeing to stop doesn't close the sheet: the user sees the result and presses "Done" again.
void DeviceMapsSheet::donePressed()
{
    if (m_model && m_model->isWorking()) {
        askToStop();
        return;
    }
    m_onClose();
}

void DeviceMapsSheet::askToStop()
{
    // "Cancel" and "Done" both lead here, and a question that is still open is enough for both.
    if (m_stopBox)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Fernquarry"), tr("Stop copying the map?"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("stopCopyingQuestion"));
    box->setInformativeText(tr("The unfinished map is removed. Maps already on the device are not affected."));
    QPushButton *stop = box->addButton(tr("Stop Copying"), QMessageBox::DestructiveRole);
    QPushButton *keep = box->addButton(tr("Keep Copying"), QMessageBox::RejectRole);
    // Return and Escape both mean "Keep Copying", so a stray key can't throw away a long copy.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton *button) {
        // The copy goes on while the question is open, so it may end before the answer comes; the
        // request to stop is sent after the click, not when the box opens.
        if (button == stop && m_model)
            m_model->cancelTask();
    });
    m_stopBox = box;
    // open() returns at once. A blocking exec() would keep the caller waiting, here possibly
    // inside closeEvent().
    box->open();
}

void DeviceMapsSheet::askToRemove(const DeviceMapsModel::Row &row)
{
    if (m_removeBox)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Fernquarry"), {}, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("removeMapQuestion"));
    // The question contains a file name from the device, which a message box would otherwise read
    // as markup if it looked like some.
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Remove ") + row.file.name + QStringLiteral("?"));
    box->setInformativeText(tr("The map file is deleted from the device straight away. It doesn't go to the Trash."));
    QPushButton *remove = box->addButton(tr("Remove from Device"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Removal can't be undone from the Trash, so Return is put on the harmless button.
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A copy, because the row passed in may belong to a list or button that a scan replaces while
    // the box is open. The answer then still concerns the file named in the question.
    const MapFileInfo file = row.file;
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, file](QAbstractButton *button) {
        if (button == remove && m_model)
            m_model->remove(file);
    });
    m_removeBox = box;
    box->open();
}

// Asks the model to eject and closes the sheet on success. After a failure the sheet stays open
// with the button enabled again, so the user can read the message and retry.
void DeviceMapsSheet::ejectPressed()
{
    if (m_ejecting)
        return;
    m_ejecting = true;
    m_ejectButton->setEnabled(false);
    // The reply may come after the sheet has been deleted; the pointer is null then and the
    // handler does nothing.
    QPointer<DeviceMapsSheet> self(this);
    m_model->eject([self](bool ok) {
        if (!self)
            return;
        self->m_ejecting = false;
        self->m_ejectButton->setEnabled(true);
        // Last on purpose: the close handler belongs to the sheet's owner and may get rid of the
        // sheet, so nothing of it is used afterwards.
        if (ok)
            self->m_onClose();
    });
}

// Opens one report dialog for the current error. The context is checked first because it is
// dereferenced below, and the error may have been cleared since the button was shown.
void DeviceMapsSheet::reportPressed()
{
    if (m_reportDialog || !m_model->errorContext())
        return;
    ReportProblemModel *report = nullptr;
    // An installed maker replaces the standard way of building the report. It may return null, in
    // which case no dialog opens.
    if (m_reportMaker) {
        report = m_reportMaker(*m_model->errorContext(), m_model->devices(), nullptr);
    } else {
        ReportDeviceSources sources;
        sources.connectedDevices = m_model->devices();
        report = ReportProblemModel::make(*m_model->errorContext(), sources);
    }
    if (!report)
        return;
    auto *dialog = new ReportProblemDialog(report, this);
    // Ties the report to the dialog, which deletes itself on closing, so both go together. Until
    // this line the report made above has no owner in this method.
    report->setParent(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_reportDialog = dialog;
    dialog->open();
}

void DeviceMapsSheet::reject()
{
    // Escape doesn't close the sheet: "Done" does, and asks first during a copy.
}

// Ignoring the event leaves it to m_onClose how the sheet goes away, and keeps the window open
// while a copy still needs an answer.
void DeviceMapsSheet::closeEvent(QCloseEvent *event)
{
    // The window's close button acts as "Done".
    event->ignore();
    donePressed();
}

} // namespace fq
