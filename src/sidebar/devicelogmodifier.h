#pragma once

// Help > Send Device Log…: gathers what both device watchers saw, the send log and the mounted
// volumes into one plain-text log, shows it in a sheet, and saves it where the user chooses. The
// volume walk runs on a worker; two quick requests make one gathering. Serial numbers (an MTP
// device's, a USB key's, a GarminDevice.xml Id) never reach the sheet or the file.

#include "devices/drivereport.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

namespace fq {

class AppState;

// Every occurrence of each serial (of four characters or more) replaced by "(hidden)".
QString hideSerials(QString text, const QStringList &serials);

class DeviceLogModifier : public QObject
{
    Q_OBJECT
public:
    struct Environment
    {
        QString appVersion;
        QString appBuild;
        QString supportAddress;
        // The launch log's recent lines.
        std::function<QStringList()> launchLines;
        // The mounted volumes (the system's when null); runs on a worker.
        std::function<MountedDriveVolumes(const QList<GarminDevice> &)> volumes;
        // Asks where to save: (suggested name, message, then the chosen path or "" when cancelled).
        std::function<void(const QString &, const QString &, std::function<void(const QString &)>)>
            chooseFile;
        // Shows the saved file in the file manager (the desktop's when null).
        std::function<void(const QString &)> reveal;
    };

    DeviceLogModifier(QWidget &window, AppState &state, Environment environment, QObject *parent = nullptr);

    // Gathers (unless a gathering runs) and opens the sheet with the log.
    void gather();
    bool isGathering() const { return m_gathering; }
    int gatherings() const { return m_gatherings; }
    QDialog *sheet() const { return m_sheet; }
    QString text() const { return m_text; }
    // Asks for a place and writes the log there as UTF-8; a failure reaches the window's alert.
    void save(const QString &text);

Q_SIGNALS:
    void sheetShown();
    void saved(const QString &path);

private:
    void showSheet();

    QWidget &m_window;
    AppState &m_state;
    Environment m_environment;
    bool m_gathering = false;
    int m_gatherings = 0;
    QString m_text;
    QPointer<QDialog> m_sheet;
};

} // namespace fq
