#pragma once

// Watches USB for MTP devices. There is one for the whole process: the MTP code implements it,
// the application owns it and hands it to every window state, and the main window starts it.

#include <QObject>
#include <QString>

namespace fq {

class MTPDeviceWatcher : public QObject
{
    Q_OBJECT
public:
    explicit MTPDeviceWatcher(QObject *parent = nullptr) : QObject(parent) {}

    // Rescans after `seconds` (0 at start, 1.5 after each attach or detach).
    virtual void scheduleScan(double seconds) = 0;

    // The notice types armed at start: a device came, a device went.
    static QString firstMatchNotice() { return QStringLiteral("IOServiceFirstMatch"); }
    static QString terminateNotice() { return QStringLiteral("IOServiceTerminate"); }

    // Whether the USB event source is open. It opens once in the watcher's life and stays open.
    bool hasPort() const { return m_hasPort; }

    // Opens the USB event source, arms the attach and detach notices and schedules the first scan,
    // once per watcher: later calls change nothing. When the source cannot be opened nothing is
    // armed and the next call tries again. Returns whether the watcher is started.
    bool start()
    {
        if (m_hasPort)
            return true;
        if (!openPort())
            return false;
        m_hasPort = true;
        addMatchingNotification(firstMatchNotice());
        addMatchingNotification(terminateNotice());
        scheduleScan(0);
        return true;
    }

protected:
    // Opens the event source that delivers attach and detach notices on the main thread; false
    // when it cannot be opened (no USB access).
    virtual bool openPort() { return true; }
    // Arms one kind of notice on the open source.
    virtual void addMatchingNotification(const QString &type) { Q_UNUSED(type); }

Q_SIGNALS:
    // The usable devices changed; rows read them again.
    void devicesChanged();

private:
    bool m_hasPort = false;
};

} // namespace fq
