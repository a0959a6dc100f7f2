/*
 * Turns USB arrivals and removals into usbEvent signals through one of two sources, chosen at run
 * time. The libusb source runs an event thread whose callbacks queue the signal to the object's
 * own thread; the udev source reads its socket through a notifier in the Qt event loop and needs
 * no thread. In both, open() must succeed before arm() can, and close() undoes open() and may be
 * called repeatedly.
 */
#include "platform/usbeventsource.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <libudev.h>
#include <libusb.h>
#include <thread>

namespace fq {

namespace {

const QString arrivalNotice = QStringLiteral("IOServiceFirstMatch");
const QString removalNotice = QStringLiteral("IOServiceTerminate");

class LibUSBHotplugSource final : public USBEventSource
{
public:
    explicit LibUSBHotplugSource(QObject *parent) : USBEventSource(parent) {}
    // Closing here ends the event thread while the members it uses still exist.
    ~LibUSBHotplugSource() override { close(); }

    bool open() override
    {
        if (m_context)
            return true;
        if (libusb_init(&m_context) != 0) {
            m_context = nullptr;
            return false;
        }
        // Set before the thread starts, since a thread that saw false would leave its loop at
        // once.
        m_running = true;
        m_thread = std::thread([this] {
            while (m_running.load()) {
                // The wait is limited to half a second, so the loop looks at m_running again even
                // when no USB event comes.
                timeval tv{0, 500000};
                libusb_handle_events_timeout_completed(m_context, &tv, nullptr);
            }
        });
        return true;
    }

    // Each successful call registers one callback for one kind of event. Its handle is kept so
    // that close() can deregister it.
    bool arm(const QString &type) override
    {
        if (!m_context)
            return false;
        libusb_hotplug_event event;
        if (type == arrivalNotice)
            event = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
        else if (type == removalNotice)
            event = LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
        else
            return false;
        libusb_hotplug_callback_handle handle = 0;
        // No LIBUSB_HOTPLUG_ENUMERATE: the devices already attached are not events.
        const int rc = libusb_hotplug_register_callback(
            m_context, event, libusb_hotplug_flag(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &LibUSBHotplugSource::callback, this, &handle);
        if (rc != LIBUSB_SUCCESS)
            return false;
        m_handles.push_back(handle);
        return true;
    }

    void close() override
    {
        if (!m_context)
            return;
        // The order matters: the flag goes down first so that the woken thread leaves its loop,
        // and the thread is joined before libusb_exit() because it still uses the context.
        m_running = false;
        // Deregistering wakes the event thread out of its wait.
        for (libusb_hotplug_callback_handle handle : m_handles)
            libusb_hotplug_deregister_callback(m_context, handle);
        m_handles.clear();
        if (m_thread.joinable())
            m_thread.join();
        libusb_exit(m_context);
        m_context = nullptr;
    }

private:
    // On the event thread: only post to the main thread.
    static int LIBUSB_CALL callback(libusb_context *, libusb_device *, libusb_hotplug_event, void *user)
    {
        // The object is also the context of the queued call, so Qt drops calls still pending when
        // it is destroyed.
        auto *self = static_cast<LibUSBHotplugSource *>(user);
        QMetaObject::invokeMethod(
            self, [self] { Q_EMIT self->usbEvent(); }, Qt::QueuedConnection);
        return 0; // stay registered
    }

    libusb_context *m_context = nullptr;
    std::thread m_thread;
    // Written by the thread that opens and closes the source and read by the event thread, hence
    // atomic.
    std::atomic<bool> m_running{false};
    std::vector<libusb_hotplug_callback_handle> m_handles;
};

class UdevMonitorSource final : public USBEventSource
{
public:
    explicit UdevMonitorSource(QObject *parent) : USBEventSource(parent) {}
    ~UdevMonitorSource() override { close(); }

    bool open() override
    {
        if (m_monitor)
            return true;
        m_udev = udev_new();
        if (!m_udev)
            return false;
        // "udev" selects the events sent after the udev daemon has processed its rules, not the
        // kernel's raw ones.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        // The filter is added before receiving is enabled, so unrelated events do not queue up. On
        // failure close() releases whatever was already created.
        if (!m_monitor ||
            udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0) {
            close();
            return false;
        }
        m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        return true;
    }

    bool arm(const QString &type) override
    {
        if (!m_monitor)
            return false;
        // Nothing is registered with udev here: the monitor receives both kinds from open() on,
        // and readEvents() drops those whose flag is not set.
        if (type == arrivalNotice)
            m_arrivals = true;
        else if (type == removalNotice)
            m_removals = true;
        else
            return false;
        return true;
    }

    void close() override
    {
        // The notifier watches the monitor's descriptor, so it has to go before the monitor that
        // owns that descriptor.
        delete m_notifier;
        m_notifier = nullptr;
        if (m_monitor)
            udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        if (m_udev)
            udev_unref(m_udev);
        m_udev = nullptr;
    }

private:
    void readEvents()
    {
        // One activation can stand for several queued events; the loop reads until the monitor has
        // none left.
        while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
            // The QByteArray copies the action text, which belongs to the device and would be gone
            // after the unref below. Actions other than "add" and "remove", such as "bind", are
            // ignored.
            const QByteArray action = udev_device_get_action(device);
            udev_device_unref(device);
            if ((action == "add" && m_arrivals) || (action == "remove" && m_removals))
                Q_EMIT usbEvent();
        }
    }

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    bool m_arrivals = false;
    bool m_removals = false;
};

} // namespace

std::unique_ptr<USBEventSource> makeUSBEventSource(QObject *parent)
{
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
        return std::make_unique<LibUSBHotplugSource>(parent);
    return std::make_unique<UdevMonitorSource>(parent);
}

} // namespace fq
