#pragma once

// The "Devices" section of the sidebar: its rows (DevicesSectionModel) joined under the tree's
// "Devices", what a click on them does (a file, activity or entry is previewed on the map; the
// help link opens the help sheet; "Maps…" opens the device maps), and each device row's context
// menu with "Eject". A failed eject is told in a "Couldn't eject" alert; the row stays until the
// watcher drops the volume.

#include "devices/volumeejector.h"
#include "sidebar/devicessectionmodel.h"

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSet>

class QMenu;

namespace fq {

class AppState;
class DiskEjectClient;
class SidebarView;

class DevicesSection : public QObject
{
    Q_OBJECT
public:
    // `supportAddress` ends the help sheet's support sentence. The shared eject client is used
    // unless one is given.
    DevicesSection(SidebarView &sidebar, VolumeWatcher *watcher, AppState &state, QString supportAddress,
                   DiskEjectClient *ejector = nullptr);

    DevicesSectionModel &model() const { return *m_model; }

    // What a click on a row of the model does.
    void activate(int row);
    // The row's context menu; null for rows without one.
    QMenu *contextMenuFor(int row, QWidget *parent);
    void eject(const QUuid &device, const QString &mountPath);
    bool isEjecting(const QUuid &device) const { return m_ejecting.contains(device); }
    void previewFile(const QString &path);
    void showHelp();

    // While shown; null otherwise.
    QDialog *helpSheet() const { return m_help; }
    QMessageBox *alert() const { return m_alert; }

    // Opens the device maps of a volume; until those land, a placeholder note.
    std::function<void(const QString &mountPath)> onShowMaps;
    // Refuses the eject of a volume a map is being copied to.
    VolumeEjector::Veto ejectVeto;

Q_SIGNALS:
    void ejectFinished(const QUuid &device);

private:
    void showAlert(const QString &title, const QString &text);

    SidebarView &m_sidebar;
    AppState &m_state;
    QString m_supportAddress;
    DiskEjectClient *m_ejector;
    DevicesSectionModel *m_model;
    QSet<QUuid> m_ejecting;
    QPointer<QDialog> m_help;
    QPointer<QMessageBox> m_alert;
};

} // namespace fq
