#pragma once

// Where the MTP watcher hears USB devices arrive and leave. The source opens once; each armed
// kind of notice ("IOServiceFirstMatch" for arrivals, "IOServiceTerminate" for removals) then
// makes it emit `usbEvent` on the main thread, one signal per notice. Devices that were there
// when a notice was armed do not count.
//
// The real source uses libusb's hot-plug callbacks (any vendor, no enumeration of what is already
// attached) on a small thread of its own that only posts to the main thread; where libusb has no
// hot-plug support it watches udev's "usb"/"usb_device" events instead.

#include <QObject>
#include <QString>
#include <memory>

namespace fq {

class USBEventSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // False when no USB notices can be had (no USB access): nothing is armed then.
    virtual bool open() = 0;
    // Arms one kind of notice; false when it could not be armed.
    virtual bool arm(const QString &type) = 0;
    // Stops listening (the event thread ends). Called at quit and by the destructor.
    virtual void close() {}

Q_SIGNALS:
    void usbEvent();
};

// libusb hot-plug when libusb offers it, udev otherwise.
std::unique_ptr<USBEventSource> makeUSBEventSource(QObject *parent = nullptr);

} // namespace fq
