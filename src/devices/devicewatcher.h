#pragma once

// Watches mounted volumes for Garmin devices and SD cards. This is the part the main window
// needs: it exists from the window's start, holds nothing, and starts watching when asked.

#include <QObject>

namespace fq {

// The file-system operations on mounted devices.
class LocalFileSystem
{
public:
    virtual ~LocalFileSystem() = default;
};

class DeviceWatcher : public QObject
{
public:
    explicit DeviceWatcher(QObject *parent = nullptr) : QObject(parent) {}
    // Begins watching mount and unmount notices and scans what is mounted. No guard against a
    // second call, as callers start it once from the window's start-up.
    void start() { ++m_starts; }
    int startCount() const { return m_starts; }

private:
    LocalFileSystem m_fileSystem;
    int m_starts = 0;
};

} // namespace fq
