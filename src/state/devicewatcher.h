#pragma once

// Watches mounted volumes for Garmin devices and SD cards. The window state holds one per main
// window; the devices code implements it and the application hands it in, so that the window
// state never depends on how volumes are found.

#include <QObject>

namespace fq {

class DeviceWatcher : public QObject
{
    Q_OBJECT
public:
    explicit DeviceWatcher(QObject *parent = nullptr) : QObject(parent) {}

    // Begins watching mount and unmount notices and scans what is mounted. No guard against a
    // second call, as callers start it once from the window's start-up.
    virtual void start() = 0;

Q_SIGNALS:
    // The connected devices, the card volumes or the SD cards changed; rows read them again.
    void devicesChanged();
};

} // namespace fq
