#pragma once

// Watches USB for MTP devices. The window state holds one per main window; the MTP code
// implements it and the application hands it in, and the main window schedules its scans.

#include <QObject>

namespace fq {

class MTPDeviceWatcher : public QObject
{
    Q_OBJECT
public:
    explicit MTPDeviceWatcher(QObject *parent = nullptr) : QObject(parent) {}

    // Rescans after `seconds` (0 at start, 1.5 after each attach or detach).
    virtual void scheduleScan(double seconds) = 0;

Q_SIGNALS:
    // The open devices or the devices that could not be opened changed; rows read them again.
    void devicesChanged();
};

} // namespace fq
