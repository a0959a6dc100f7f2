#pragma once

// A real volume for tests that need one in the kernel's mount table: a small ext2 file system in
// an image file, mounted through a loop device over a folder. Mounting needs root and a kernel
// that lets this process mount; where that is refused the object says why, and the test skips.
// Each test program runs in a mount namespace of its own where it may (see the test main), so a
// volume one test mounts never shows up in another that runs beside it.

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace fq::test {

class LoopMount
{
public:
    // Builds an image holding a copy of the folder `contents` (an empty file system when no folder
    // is given) and mounts it at `mountPoint`, which is made when missing.
    explicit LoopMount(QString mountPoint, const QString &contents = {}, bool readOnly = false);
    ~LoopMount();
    LoopMount(const LoopMount &) = delete;
    LoopMount &operator=(const LoopMount &) = delete;

    bool isMounted() const { return m_mounted; }
    // The UUID the file system was made with: each volume has one of its own.
    QString uuid() const { return m_uuid; }
    QString mountPoint() const { return m_mountPoint; }
    // Why the volume could not be made or mounted.
    QString whyNot() const { return m_whyNot; }
    // Unmounts it (lazily when something still holds it); true when it is no longer mounted.
    bool unmount();
    // Mounts the same image again after it was unmounted or pulled out: the device plugged back in.
    bool mountAgain();

    // Pulls the volume out (a lazy unmount, as when a device goes while files on it are still
    // open) at the moment a file whose name ends in `suffix` is opened on it, before the opener
    // gets it: whatever the opener then writes goes to a volume that is no longer at its path.
    // False when the kernel lets this process watch no opens.
    bool pullOutAtOpenOf(const QString &suffix);
    bool wasPulledOut() const { return m_pulledOut; }

    // Writes a file named "filler" onto the volume until no byte more fits: a full disk.
    bool fill();

    // Why this process may not mount a test volume, tried once; empty when it may.
    static QString refusal();

private:
    void stopWatchingOpens();

    QString m_mountPoint;
    QString m_uuid;
    QTemporaryDir m_imageFolder;
    bool m_mounted = false;
    QString m_whyNot;
    bool m_readOnly = false;
    int m_opens = -1; // the fanotify group that holds opens back
    int m_stopPipe[2] = {-1, -1};
    std::thread m_gate;
    std::atomic<bool> m_pulledOut{false};
};

} // namespace fq::test
