#include "sidebar/devicessection.h"

#include "app/state/appstate.h"
#include "devices/devicetransfer.h"
#include "devices/volumeejector.h"
#include "devices/volumewatcher.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace fq {

namespace {

using RowKind = DevicesSectionModel::RowKind;

// The model row of a tree index under "Devices"; -1 for any other row.
int devicesRow(const SidebarTreeModel &tree, const QModelIndex &index)
{
    if (!index.isValid() || index.parent() != tree.devicesSectionIndex())
        return -1;
    return index.row();
}

} // namespace

DevicesSection::DevicesSection(SidebarView &sidebar, VolumeWatcher *watcher, AppState &state,
                               QString supportAddress, DiskEjectClient *ejector)
    : QObject(&sidebar), m_sidebar(sidebar), m_state(state), m_supportAddress(std::move(supportAddress)),
      m_ejector(ejector), m_model(new DevicesSectionModel(watcher, this))
{
    sidebar.model().setDevicesSource(m_model);
    SidebarTreeView *tree = sidebar.tree();
    connect(tree, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (const int row = devicesRow(m_sidebar.model(), index); row >= 0)
            activate(row);
    });
    // The sidebar's own menu covers library rows; device rows get theirs here.
    connect(tree, &QWidget::customContextMenuRequested, this, [this, tree](const QPoint &pos) {
        const int row = devicesRow(m_sidebar.model(), tree->indexAt(pos));
        if (row < 0)
            return;
        if (QMenu *menu = contextMenuFor(row, tree)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(tree->viewport()->mapToGlobal(pos));
        }
    });
    // A device showed up: open "Devices" so that its row is seen.
    connect(m_model, &QAbstractItemModel::modelReset, this,
            [this] { m_sidebar.tree()->expand(m_sidebar.model().devicesSectionIndex()); });
    onShowMaps = [this](const QString &mountPath) {
        showAlert(tr("Maps…"), tr("The maps on %1 will be shown here.").arg(mountPath));
    };
}

void DevicesSection::activate(int row)
{
    const QModelIndex index = m_model->index(row);
    switch (m_model->rowKind(row)) {
    case RowKind::helpLink:
        showHelp();
        break;
    case RowKind::maps:
        if (onShowMaps)
            onShowMaps(index.data(DevicesSectionModel::MountPathRole).toString());
        break;
    case RowKind::item:
    case RowKind::file:
    case RowKind::activity:
        previewFile(index.data(DevicesSectionModel::FileRole).toString());
        break;
    case RowKind::healthNote:
        showAlert(tr("Device health"), index.data(Qt::ToolTipRole).toString());
        break;
    default:
        break;
    }
}

QMenu *DevicesSection::contextMenuFor(int row, QWidget *parent)
{
    const QModelIndex index = m_model->index(row);
    const QString file = index.data(DevicesSectionModel::FileRole).toString();
    auto *menu = new QMenu(parent);
    switch (m_model->rowKind(row)) {
    case RowKind::device: {
        const QUuid device = index.data(DevicesSectionModel::DeviceIdRole).toUuid();
        const QString mountPath = index.data(DevicesSectionModel::MountPathRole).toString();
        QAction *ejectAction =
            menu->addAction(tr("Eject"), this, [this, device, mountPath] { this->eject(device, mountPath); });
        ejectAction->setEnabled(!isEjecting(device));
        break;
    }
    case RowKind::item:
    case RowKind::file:
    case RowKind::activity:
        menu->addAction(tr("Preview"), this, [this, file] { previewFile(file); });
        break;
    default:
        delete menu;
        return nullptr;
    }
    return menu;
}

void DevicesSection::eject(const QUuid &device, const QString &mountPath)
{
    if (m_ejecting.contains(device))
        return;
    m_ejecting.insert(device);
    QPointer<DevicesSection> self(this);
    VolumeEjector::eject(
        {mountPath}, this,
        [self, device](std::optional<VolumeEjector::Failure> failure) {
            if (!self)
                return;
            self->m_ejecting.remove(device);
            if (failure)
                self->showAlert(tr("Couldn't eject"), failure->message());
            Q_EMIT self->ejectFinished(device);
        },
        m_ejector, ejectVeto);
}

void DevicesSection::previewFile(const QString &path)
{
    m_state.setSelectedDeviceFileURL(QUrl::fromLocalFile(path));
    DeviceReadError error;
    const std::optional<GPXDocument> document = DeviceTransfer::readDocument(path, &error);
    m_state.setDevicePreviewDocument(document);
    if (!document)
        showAlert(tr("Device error"), error.description());
}

void DevicesSection::showAlert(const QString &title, const QString &text)
{
    // One alert at a time: a newer one takes the place of the one still open.
    if (m_alert)
        m_alert->close();
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, m_sidebar.window());
    box->setObjectName(QStringLiteral("devicesAlert"));
    box->setInformativeText(text);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = box;
    box->open();
}

void DevicesSection::showHelp()
{
    if (m_help) {
        m_help->raise();
        return;
    }
    auto *sheet = new QDialog(m_sidebar.window());
    sheet->setObjectName(QStringLiteral("deviceHelpSheet"));
    sheet->setWindowTitle(tr("Device not showing?"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFixedWidth(400);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    const auto text = [sheet](const QString &content) {
        auto *label = new QLabel(content, sheet);
        label->setWordWrap(true);
        return label;
    };
    QLabel *title = text(tr("Device not showing?"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addWidget(
        text(tr("Fernquarry works with Garmin devices that appear as a USB drive (GPSMAP, eTrex, "
                "older Zūmo) and with newer devices that use MTP (Edge 540 / 840 / 1040, Zūmo XT / "
                "XT2, DriveSmart, Montana 7xx, GPSMAP 65 / 66, Forerunner and fēnix watches).")));
    QLabel *support =
        text(tr("Support for MTP devices is new, and sending or deleting files on them is in beta. "
                "If yours is not listed, choose Help > Send Device Log… and email the file to ") +
             m_supportAddress + u'.');
    support->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(support);
    auto *line = new QFrame(sheet);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    QLabel *tips = text(tr("Tips"));
    QFont tipsFont = tips->font();
    tipsFont.setBold(true);
    tips->setFont(tipsFont);
    layout->addWidget(tips);
    auto *tipList = new QVBoxLayout;
    tipList->setSpacing(4);
    tipList->addWidget(
        text(QStringLiteral("💡 ") +
             tr("Eject the device in the file manager and quit gphoto2, Shotwell or digiKam. They "
                "can hold the device connection. Then unplug the device and plug it in again.")));
    tipList->addWidget(text(QStringLiteral("💡 ") + tr("Try a different USB cable or port.")));
    layout->addLayout(tipList);
    auto *buttons = new QDialogButtonBox(sheet);
    QPushButton *done = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
    layout->addWidget(buttons);
    m_help = sheet;
    sheet->open();
}

} // namespace fq
