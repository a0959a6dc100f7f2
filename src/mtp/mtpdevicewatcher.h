#pragma once

// Watches USB for MTP devices; the main window owns one and schedules its scans.

#include <QObject>

namespace fq {

class MTPDeviceWatcher : public QObject
{
public:
    explicit MTPDeviceWatcher(QObject *parent = nullptr) : QObject(parent) {}
    // Rescans after `seconds` (0 at start, 1.5 after each attach or detach).
    void scheduleScan(double seconds) { m_lastScheduled = seconds; }
    double lastScheduledScan() const { return m_lastScheduled; }

private:
    double m_lastScheduled = -1;
};

} // namespace fq
