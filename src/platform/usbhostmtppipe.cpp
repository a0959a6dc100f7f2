/*
 * Carries MTP traffic over the two bulk endpoints of a USB interface, with libusb kept behind
 * LibUSBBackend. openUSBHostMTPPipe() opens the device, picks the endpoints, detaches a kernel
 * driver if needed and claims the interface; the resulting USBHostMTPPipe then owns the handle
 * until close(). Reads and writes take turns under one lock, and close() cancels the running
 * transfer before it waits for that lock. Failures pass from libusb codes through IOReturn codes
 * to a thrown MTPError. readMSOSCompatibleID() works apart from the pipe, on a handle it opens and
 * closes itself.
 */
#include "platform/usbhostmtppipe.h"

#include "platform/usbholder.h"

#include <QFile>
#include <QMultiHash>
#include <QSet>
#include <QtEndian>

#include <cmath>
#include <libusb.h>

namespace fq {

// Empty when no process that this user may inspect has the device node open, so a busy device can
// still have no known holder.
std::optional<QString> LibUSBBackend::holderName(int bus, int address)
{
    const auto holder = findUSBDeviceHolder(bus, address);
    if (!holder)
        return std::nullopt;
    return usbHolderDisplayName(holder->command);
}

namespace {

class DefaultLibUSBBackend final : public LibUSBBackend
{
public:
    // A constructor has no return value, so the error is kept and open() returns it on each call.
    DefaultLibUSBBackend() { m_initError = libusb_init(&m_context); }
    ~DefaultLibUSBBackend() override
    {
        if (m_context)
            libusb_exit(m_context);
    }

    // Returns 0 with *handle set, or a libusb error with *handle null. A device that was plugged
    // in again usually has a new address, so an old bus and address pair then ends in
    // LIBUSB_ERROR_NO_DEVICE.
    int open(int bus, int address, void **handle) override
    {
        *handle = nullptr;
        if (m_initError)
            return m_initError;
        libusb_device **list = nullptr;
        const ssize_t n = libusb_get_device_list(m_context, &list);
        if (n < 0)
            return int(n);
        int result = LIBUSB_ERROR_NO_DEVICE;
        for (ssize_t i = 0; i < n; ++i) {
            if (libusb_get_bus_number(list[i]) == bus && libusb_get_device_address(list[i]) == address) {
                libusb_device_handle *h = nullptr;
                result = libusb_open(list[i], &h);
                if (result == 0)
                    *handle = h;
                break;
            }
        }
        // The 1 also drops the list's reference on each device. An opened handle holds a reference
        // of its own, so the device behind it stays valid.
        libusb_free_device_list(list, 1);
        return result;
    }

    void close(void *handle) override
    {
        {
            // The mark goes before the handle is closed: a later open may get the same pointer
            // value, and a leftover mark would cancel its transfers from the start.
            QMutexLocker lock(&m_lock);
            m_cancelled.remove(handle);
        }
        libusb_close(static_cast<libusb_device_handle *>(handle));
    }

    // Appends the endpoints of the interface's first alternate setting in the active
    // configuration. Returns LIBUSB_ERROR_NOT_FOUND when no interface has that number.
    int interfaceEndpoints(void *handle, int interfaceNumber,
                           QList<USBEndpointDescriptor> *endpoints) override
    {
        libusb_config_descriptor *config = nullptr;
        const int r = libusb_get_active_config_descriptor(
            libusb_get_device(static_cast<libusb_device_handle *>(handle)), &config);
        if (r < 0)
            return r;
        int result = LIBUSB_ERROR_NOT_FOUND;
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const libusb_interface &iface = config->interface[i];
            // Compares the number in the descriptor, not the array index, since interface numbers
            // may have gaps.
            if (iface.num_altsetting < 1 || iface.altsetting[0].bInterfaceNumber != interfaceNumber)
                continue;
            const libusb_interface_descriptor &alt = iface.altsetting[0];
            for (int e = 0; e < alt.bNumEndpoints; ++e)
                endpoints->append({alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes,
                                   alt.endpoint[e].wMaxPacketSize});
            result = 0;
            break;
        }
        libusb_free_config_descriptor(config);
        return result;
    }

    int kernelDriverActive(void *h, int n) override { return libusb_kernel_driver_active(dev(h), n); }
    int detachKernelDriver(void *h, int n) override { return libusb_detach_kernel_driver(dev(h), n); }
    int attachKernelDriver(void *h, int n) override { return libusb_attach_kernel_driver(dev(h), n); }
    int claimInterface(void *h, int n) override { return libusb_claim_interface(dev(h), n); }
    int releaseInterface(void *h, int n) override { return libusb_release_interface(dev(h), n); }
    int clearHalt(void *h, quint8 endpoint) override { return libusb_clear_halt(dev(h), endpoint); }

    // Behaves as a blocking call but is built on an asynchronous transfer, because libusb's own
    // blocking call gives no transfer that cancelTransfers() could cancel from another thread.
    // *transferred is set on failure too, so bytes moved before a timeout are still counted.
    int bulkTransfer(void *handle, quint8 endpoint, char *data, int length, int *transferred,
                     unsigned timeoutMs) override
    {
        *transferred = 0;
        libusb_transfer *transfer = libusb_alloc_transfer(0);
        if (!transfer)
            return LIBUSB_ERROR_NO_MEM;
        // libusb writes to this local through the callback, so the function must not return
        // between a successful submit and the callback.
        int completed = 0;
        libusb_fill_bulk_transfer(
            transfer, dev(handle), endpoint, reinterpret_cast<unsigned char *>(data), length,
            [](libusb_transfer *t) { *static_cast<int *>(t->user_data) = 1; }, &completed, timeoutMs);
        {
            // The check, the submit and the insert share one lock with cancelTransfers(). A cancel
            // therefore either leaves its mark before the check or finds the transfer in
            // m_inFlight; it cannot fall in between.
            QMutexLocker lock(&m_lock);
            if (m_cancelled.contains(handle)) {
                libusb_free_transfer(transfer);
                return transferCancelled;
            }
            const int r = libusb_submit_transfer(transfer);
            if (r < 0) {
                libusb_free_transfer(transfer);
                return r;
            }
            m_inFlight.insert(handle, transfer);
        }
        while (!completed) {
            // Another thread handling events on the same context may run this transfer's callback.
            // Passing the flag lets libusb notice that and return instead of waiting for another
            // event.
            const int r = libusb_handle_events_completed(m_context, &completed);
            // An event error does not end the transfer, and libusb may still use the buffer. So it
            // is only cancelled here, and the loop goes on until the callback has run.
            if (r < 0 && r != LIBUSB_ERROR_INTERRUPTED && !completed) {
                QMutexLocker lock(&m_lock);
                libusb_cancel_transfer(transfer);
            }
        }
        {
            // Taken out under the lock before it is freed, so cancelTransfers() cannot reach a
            // freed transfer.
            QMutexLocker lock(&m_lock);
            m_inFlight.remove(handle, transfer);
        }
        *transferred = transfer->actual_length;
        int result = 0;
        // The status is mapped to the error codes that usbFailureFromLibUSB() understands, so
        // callers handle one set of codes for submit errors and transfer results.
        switch (transfer->status) {
        case LIBUSB_TRANSFER_COMPLETED:
            result = 0;
            break;
        case LIBUSB_TRANSFER_TIMED_OUT:
            result = LIBUSB_ERROR_TIMEOUT;
            break;
        case LIBUSB_TRANSFER_CANCELLED:
            result = transferCancelled;
            break;
        case LIBUSB_TRANSFER_STALL:
            result = LIBUSB_ERROR_PIPE;
            break;
        case LIBUSB_TRANSFER_NO_DEVICE:
            result = LIBUSB_ERROR_NO_DEVICE;
            break;
        case LIBUSB_TRANSFER_OVERFLOW:
            result = LIBUSB_ERROR_OVERFLOW;
            break;
        default:
            result = LIBUSB_ERROR_IO;
            break;
        }
        libusb_free_transfer(transfer);
        return result;
    }

    // The mark outlasts this call: later bulk transfers on the handle return transferCancelled
    // until close() removes it. With nothing in flight, setting the mark is the whole effect.
    void cancelTransfers(void *handle) override
    {
        QMutexLocker lock(&m_lock);
        m_cancelled.insert(handle);
        const auto transfers = m_inFlight.values(handle);
        // This only asks for the cancel. The thread inside bulkTransfer() sees it finish and frees
        // the transfer.
        for (libusb_transfer *t : transfers)
            libusb_cancel_transfer(t);
    }

    int controlTransfer(void *handle, quint8 requestType, quint8 request, quint16 value, quint16 index,
                        char *data, quint16 length, unsigned timeoutMs) override
    {
        // The result is the number of bytes moved or a negative error, so unlike the calls above,
        // a positive value is success.
        return libusb_control_transfer(dev(handle), requestType, request, value, index,
                                       reinterpret_cast<unsigned char *>(data), length, timeoutMs);
    }

    // Lets failure() tell an unplugged device from an ordinary I/O error. Bus 3, address 7 is
    // looked up as /dev/bus/usb/003/007.
    bool deviceNodeExists(int bus, int address) override
    {
        return QFile::exists(QStringLiteral("/dev/bus/usb/%1/%2")
                                 .arg(bus, 3, 10, QLatin1Char('0'))
                                 .arg(address, 3, 10, QLatin1Char('0')));
    }

    QString errorText(int code) override
    {
        // This code is defined by LibUSBBackend, not by libusb, so libusb_strerror() has no text
        // for it.
        if (code == transferCancelled)
            return QStringLiteral("Transfer cancelled");
        return QString::fromUtf8(libusb_strerror(code));
    }

private:
    static libusb_device_handle *dev(void *h) { return static_cast<libusb_device_handle *>(h); }

    libusb_context *m_context = nullptr;
    int m_initError = 0;
    // Guards m_inFlight and m_cancelled, which the transferring and the cancelling thread both
    // use.
    QMutex m_lock;
    QMultiHash<void *, libusb_transfer *> m_inFlight;
    QSet<void *> m_cancelled;
};

// Pads to eight digits, so 0x2A becomes 0x0000002A. Only the digits are upper-cased, as the prefix
// is added afterwards.
QString hex8(quint32 v)
{
    return "0x" + QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

} // namespace

LibUSBBackend &defaultLibUSBBackend()
{
    // Created on the first call and kept until the program ends, so pipes can hold a plain
    // reference to it.
    static DefaultLibUSBBackend backend;
    return backend;
}

// Known errors get a fixed text; the others keep libusb's text, which then reaches the message of
// MTPError::openFailed.
USBFailure usbFailureFromLibUSB(int error, const QString &libusbText, bool deviceNodeGone)
{
    switch (error) {
    case LibUSBBackend::transferCancelled:
        return {IOReturn::aborted, QStringLiteral("aborted")};
    case LIBUSB_ERROR_BUSY:
        return {IOReturn::exclusiveAccess, libusbText};
    case LIBUSB_ERROR_NO_DEVICE:
        return {IOReturn::noDevice, QStringLiteral("no device")};
    case LIBUSB_ERROR_TIMEOUT:
        return {IOReturn::timeout, QStringLiteral("timeout")};
    case LIBUSB_ERROR_PIPE:
        return {IOReturn::pipeStalled, QStringLiteral("pipe stalled")};
    // Unplugging can show up as a plain I/O error, so the missing device node decides whether it
    // is reported as a lost device.
    case LIBUSB_ERROR_IO:
        if (deviceNodeGone)
            return {IOReturn::noDevice, QStringLiteral("no device")};
        return {IOReturn::error, libusbText};
    default:
        return {IOReturn::error, libusbText};
    }
}

// A cancelled transfer is reported as a disconnect, the same as a missing device. A stalled pipe
// has no case of its own and becomes openFailed with the code in its text.
MTPError mtpErrorFromIOReturn(quint32 code, const QString &description, const std::optional<QString> &holder)
{
    switch (code) {
    case IOReturn::exclusiveAccess:
        return MTPError::deviceInUse(holder);
    case IOReturn::noDevice:
    case IOReturn::aborted:
    case IOReturn::notResponding:
        return MTPError::disconnected();
    case IOReturn::timeout:
        return MTPError::timeout();
    default:
        return MTPError::openFailed("IOReturn " + hex8(code) + ": " + description);
    }
}

// Used for log lines. A known code overrides the given description; one without a case here, such
// as exclusiveAccess, keeps it.
QString describeIOReturn(quint32 code, const QString &description)
{
    QString name = description;
    switch (code) {
    case IOReturn::noDevice:
        name = QStringLiteral("no device");
        break;
    case IOReturn::timeout:
        name = QStringLiteral("timeout");
        break;
    case IOReturn::aborted:
        name = QStringLiteral("aborted");
        break;
    case IOReturn::notResponding:
        name = QStringLiteral("not responding");
        break;
    case IOReturn::pipeStalled:
        name = QStringLiteral("pipe stalled");
        break;
    default:
        break;
    }
    return "IOReturn " + hex8(code) + " (" + name + ")";
}

MTPError mtpErrorFromLibUSB(int error, const QString &libusbText, bool deviceNodeGone,
                            const std::optional<QString> &holder)
{
    // Checked first because usbFailureFromLibUSB() has no case for it and would turn a permission
    // problem into a general error.
    if (error == LIBUSB_ERROR_ACCESS)
        return MTPError::noPermission();
    const USBFailure f = usbFailureFromLibUSB(error, libusbText, deviceNodeGone);
    return mtpErrorFromIOReturn(f.code, f.description, holder);
}

// Expects an open handle with the interface already claimed, and takes over closing it. The
// backend is held by reference and must outlive the pipe. reattachDriver tells close() that a
// kernel driver was detached and has to be given back.
USBHostMTPPipe::USBHostMTPPipe(LibUSBBackend &backend, void *handle, int bus, int address,
                               int interfaceNumber, quint8 bulkIn, quint8 bulkOut, int maxPacketSize,
                               bool reattachDriver)
    : m_backend(backend), m_handle(handle), m_bus(bus), m_address(address), m_interface(interfaceNumber),
      m_in(bulkIn), m_out(bulkOut), m_maxPacketSize(maxPacketSize), m_reattach(reattachDriver)
{
}

USBHostMTPPipe::~USBHostMTPPipe()
{
    close();
}

void USBHostMTPPipe::setTransferLog(TransferLog log)
{
    QMutexLocker lock(&m_logLock);
    m_log = std::move(log);
}

bool USBHostMTPPipe::hasTransferLog() const
{
    QMutexLocker lock(&m_logLock);
    return bool(m_log);
}

void USBHostMTPPipe::logLine(const QString &line)
{
    TransferLog log;
    {
        QMutexLocker lock(&m_logLock);
        // The function is copied under the lock and called outside it, so a log function may call
        // setTransferLog() itself without a deadlock.
        log = m_log;
    }
    if (log)
        log(line);
}

unsigned USBHostMTPPipe::timeoutMs() const
{
    // libusb reads 0 as "wait forever": never hand it that.
    const double ms = std::ceil(m_timeout.load() * 1000.0);
    // Written as a negated comparison so that NaN also ends up here. A timeout of 0.25 s gives 250
    // ms, while zero or a negative one gives 1 ms.
    if (!(ms >= 1))
        return 1;
    // The limit stays below the largest 32-bit unsigned value, 4,294,967,295, so the conversion
    // cannot overflow.
    return ms > 4'000'000'000.0 ? 4'000'000'000u : unsigned(ms);
}

// Does the common work after a failed transfer: it fills *description for the log line and returns
// the error for the caller to throw.
MTPError USBHostMTPPipe::failure(int error, quint8 endpoint, QString *description)
{
    // A stalled endpoint is cleared before anyone hears of it, so the next session can use it.
    if (error == LIBUSB_ERROR_PIPE)
        m_backend.clearHalt(m_handle, endpoint);
    // The node is looked up only for an I/O error, the one code whose meaning depends on it.
    const bool gone = error == LIBUSB_ERROR_IO && !m_backend.deviceNodeExists(m_bus, m_address);
    const USBFailure f = usbFailureFromLibUSB(error, m_backend.errorText(error), gone);
    *description = describeIOReturn(f.code, f.description);
    return mtpErrorFromLibUSB(error, m_backend.errorText(error), gone);
}

// Returns normally only if the backend reports success; otherwise it logs and throws an MTPError.
// An empty view is still passed on as a transfer of length 0.
void USBHostMTPPipe::write(QByteArrayView bytes)
{
    int transferred = 0;
    int r = 0;
    {
        // Held for the whole transfer, so a read and a write never overlap on this pipe and
        // close() can wait for the running one.
        QMutexLocker lock(&m_transferLock);
        // Checked under the lock: once close() has had the lock, the handle is closed and must not
        // reach the backend again.
        if (m_closed)
            r = LibUSBBackend::transferCancelled;
        else
            r = m_backend.bulkTransfer(m_handle, m_out, const_cast<char *>(bytes.data()), int(bytes.size()),
                                       &transferred, timeoutMs());
    }
    const QString head = "OUT " + QString::number(bytes.size()) + " bytes requested, " +
                         QString::number(transferred) + " written";
    // Logging happens after the transfer lock is released, so a slow log function does not hold up
    // close().
    if (r == 0) {
        logLine(head);
        return;
    }
    QString description;
    const MTPError error = failure(r, m_out, &description);
    logLine(head + ", failed: " + description);
    throw error;
}

qint64 USBHostMTPPipe::read(char *buffer, qint64 maxLength)
{
    int transferred = 0;
    int r = 0;
    {
        QMutexLocker lock(&m_transferLock);
        if (m_closed)
            r = LibUSBBackend::transferCancelled;
        else
            r = m_backend.bulkTransfer(m_handle, m_in, buffer, int(std::min<qint64>(maxLength, 0x7FFFFFFF)),
                                       &transferred, timeoutMs());
    }
    // Zero bytes count as success: a zero-length packet is returned as 0, while a timeout throws.
    if (r == 0) {
        logLine("IN " + QString::number(transferred) + " bytes" +
                (transferred == 0 ? QStringLiteral(" (zero-length packet)") : QString()));
        return transferred;
    }
    QString description;
    const MTPError error = failure(r, m_in, &description);
    logLine("IN nothing came back within " + QString::number(qint64(m_timeout.load())) + " s, " +
            QString::number(transferred) + " bytes: " + description);
    throw error;
}

void USBHostMTPPipe::close()
{
    // The exchange lets just one caller through, so an explicit close followed by the destructor
    // releases the handle once.
    if (m_closed.exchange(true))
        return;
    // Must come before taking the lock, or a waiting read would hold up the close until its
    // timeout ran out.
    m_backend.cancelTransfers(m_handle);
    QMutexLocker lock(&m_transferLock); // waits for a cancelled transfer to come back
    // The interface is released before the driver is attached, since the kernel cannot bind a
    // driver to a claimed interface. The handle is closed last because both calls need it.
    m_backend.releaseInterface(m_handle, m_interface);
    if (m_reattach)
        m_backend.attachKernelDriver(m_handle, m_interface);
    m_backend.close(m_handle);
}

std::shared_ptr<MTPPipe> openUSBHostMTPPipe(const USBInterfaceSummary &interface)
{
    return openUSBHostMTPPipe(interface, defaultLibUSBBackend());
}

// Returns a ready pipe or throws an MTPError. Until the pipe is made nothing else owns the handle,
// so each failing path after a successful open closes it before throwing.
std::shared_ptr<MTPPipe> openUSBHostMTPPipe(const USBInterfaceSummary &interface, LibUSBBackend &backend)
{
    const quint64 device = usbDeviceOfInterface(interface.registryID);
    const int bus = usbBusNumber(device), address = usbDeviceAddress(device);
    const int number = int(interface.number);
    void *handle = nullptr;
    int r = backend.open(bus, address, &handle);
    if (r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_NOT_FOUND)
        throw MTPError::disconnected();
    if (r != 0)
        throw mtpErrorFromLibUSB(r, backend.errorText(r), false);

    QList<USBEndpointDescriptor> endpoints;
    r = backend.interfaceEndpoints(handle, number, &endpoints);
    if (r != 0) {
        backend.close(handle);
        if (r == LIBUSB_ERROR_NOT_FOUND)
            throw MTPError::noMTPInterface();
        throw mtpErrorFromLibUSB(r, backend.errorText(r), false);
    }
    std::optional<quint8> in, out;
    int outPacket = 0;
    for (const auto &e : std::as_const(endpoints)) {
        // The low two bits of the attributes give the transfer type, and 2 is bulk: 0x02 passes,
        // while an interrupt endpoint with 0x03 is skipped.
        if ((e.attributes & 3) != 2)
            continue;
        // Bit 7 of the address is the direction: 0x81 is an IN endpoint, 0x02 an OUT endpoint. The
        // first bulk endpoint of each direction is taken.
        if (e.address & 0x80) {
            if (!in)
                in = e.address;
        } else if (!out) {
            out = e.address;
            // The low 11 bits are the packet size and the bits above them mean something else, so
            // 0x0200 gives 512.
            outPacket = e.maxPacketSize & 0x7FF;
        }
    }
    if (!in || !out) {
        backend.close(handle);
        throw MTPError::noMTPInterface();
    }

    // Only this interface's own kernel driver is detached, and it is given back on close. A
    // program holding the device through usbfs is never detached: the claim below then fails.
    bool detached = false;
    // Any result but 1, including an error such as an unsupported platform, goes straight on to
    // the claim, which then decides.
    if (backend.kernelDriverActive(handle, number) == 1) {
        r = backend.detachKernelDriver(handle, number);
        if (r == 0) {
            detached = true;
        } else if (r != LIBUSB_ERROR_NOT_FOUND) {
            backend.close(handle);
            throw mtpErrorFromLibUSB(r, backend.errorText(r), false);
        }
    }
    r = backend.claimInterface(handle, number);
    if (r != 0) {
        // No pipe exists yet whose close() would give the driver back, so it is done here, while
        // the handle is still open.
        if (detached)
            backend.attachKernelDriver(handle, number);
        backend.close(handle);
        std::optional<QString> holder;
        // The search through /proc is made only for a busy interface, the case in which the error
        // names the holder.
        if (r == LIBUSB_ERROR_BUSY)
            holder = backend.holderName(bus, address);
        throw mtpErrorFromLibUSB(r, backend.errorText(r), false, holder);
    }
    // Packet sizes up to 8, including 0, become 8, so the pipe never gets a size of zero; 512
    // stays 512.
    return std::make_shared<USBHostMTPPipe>(backend, handle, bus, address, number, *in, *out,
                                            outPacket < 9 ? 8 : outPacket, detached);
}

// Maps interface numbers to their compatible IDs. A short or unexpected header gives an empty
// table, and a cut-off table gives the entries that are complete enough to read.
MSCompatibleIDs parseMSCompatibleIDs(QByteArrayView bytes)
{
    MSCompatibleIDs table;
    if (bytes.size() < 16 || bytes[4] != 0x00 || bytes[5] != 0x01 || bytes[6] != 0x04 || bytes[7] != 0x00)
        return table;
    const int count = quint8(bytes[8]);
    for (int k = 0; k < count; ++k) {
        // Entries start at byte 16 and are 24 bytes apart. The second one (k = 1) begins at 40,
        // and its ID ends at 50, so at least 50 bytes are needed to read it.
        const qint64 at = 16 + 24 * qint64(k);
        if (bytes.size() < at + 10)
            break;
        QByteArrayView id = bytes.sliced(at + 2, 8);
        const qsizetype zero = id.indexOf('\0');
        // Shorter IDs are padded with NULs: "MTP" followed by five NULs becomes "MTP". An ID that
        // fills all eight bytes has no NUL and is used whole.
        if (zero >= 0)
            id = id.first(zero);
        // The entry's first byte is the interface number; if two entries share it, the later one
        // wins.
        table[quint8(bytes[at])] = QString::fromUtf8(id.data(), id.size());
    }
    return table;
}

std::variant<MSCompatibleIDs, QString> readMSOSCompatibleID(quint64 deviceRegistryID)
{
    return readMSOSCompatibleID(deviceRegistryID, defaultLibUSBBackend());
}

// Returns the table or a text saying why there is none; its own failures are not thrown. It sends
// only control requests to the device and claims no interface.
std::variant<MSCompatibleIDs, QString> readMSOSCompatibleID(quint64 deviceRegistryID, LibUSBBackend &backend)
{
    void *handle = nullptr;
    const int r = backend.open(usbBusNumber(deviceRegistryID), usbDeviceAddress(deviceRegistryID), &handle);
    if (r == LIBUSB_ERROR_NO_DEVICE || r == LIBUSB_ERROR_NOT_FOUND)
        return QStringLiteral("device disappeared");
    if (r != 0)
        return "couldn't open the device (" + QString::number(r) + ")";
    struct Closer
    {
        LibUSBBackend &backend;
        void *handle;
        // Closes the handle on each of the return paths below.
        ~Closer() { backend.close(handle); }
    } closer{backend, handle};
    constexpr unsigned timeout = 2000;
    auto failed = [](int code) -> QString { return "request failed (" + QString::number(code) + ")"; };

    char os[18] = {};
    int n = backend.controlTransfer(handle, 0x80, 0x06, 0x03EE, 0, os, 18, timeout);
    if (n < 0)
        return failed(n);
    const char signature[] = "MSFT100";
    // The length test comes first, so the remaining checks look only at bytes the device really
    // sent.
    bool valid = n >= 18 && quint8(os[0]) >= 18 && os[1] == 3 && os[3] == 0;
    // The text is UTF-16, so its characters sit two bytes apart: i = 0 reads byte 2 and i = 6
    // reads byte 14. The vendor code follows at byte 16.
    for (int i = 0; valid && i < 7; ++i)
        valid = os[2 + 2 * i] == signature[i];
    if (!valid)
        return QStringLiteral("not provided (string 0xEE missing or not MSFT100)");
    const quint8 vendorCode = quint8(os[16]);

    // The table is read in two steps: this first request fetches the header, whose leading four
    // bytes hold the total length, and the second asks for that much.
    char header[16] = {};
    n = backend.controlTransfer(handle, 0xC0, vendorCode, 0, 4, header, 16, timeout);
    if (n < 0)
        return failed(n);
    if (n < 4)
        return QStringLiteral("compat ID descriptor too short");
    // The length comes from the device, so it is capped at 1024 before memory is set aside;
    // entries beyond that are not read.
    const quint16 length = std::min<quint16>(qFromLittleEndian<quint16>(header), 1024);
    QByteArray descriptor(length, '\0');
    n = backend.controlTransfer(handle, 0xC0, vendorCode, 0, 4, descriptor.data(), length, timeout);
    if (n < 0)
        return failed(n);
    // Cut to what was received, because the rest of the buffer is zero fill that would otherwise
    // be parsed as entries.
    return parseMSCompatibleIDs(QByteArrayView(descriptor).first(std::min<qint64>(n, length)));
}

} // namespace fq
