#pragma once

// The MTP pipe on a real USB device through libusb: the interface's first bulk IN and OUT
// endpoints, claimed without breaking any other program's hold on the device, transfers that can
// be cancelled from another thread, and libusb's failures sorted into the MTP errors.
//
// The libusb calls go through `LibUSBBackend`, so that tests can stand in for a device.

#include "platform/mtppipe.h"
#include "platform/usbsummaries.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <atomic>
#include <variant>

namespace fq {

struct USBEndpointDescriptor
{
    quint8 address = 0;
    quint8 attributes = 0;
    quint16 maxPacketSize = 0;
};

class LibUSBBackend
{
public:
    // Status of a transfer stopped by cancelTransfers(), besides libusb's own error codes.
    static constexpr int transferCancelled = -1000;

    virtual ~LibUSBBackend() = default;
    // Opens the device at bus/address without claiming anything; 0 or a libusb error code.
    virtual int open(int bus, int address, void **handle) = 0;
    virtual void close(void *handle) = 0;
    // The endpoints of the interface's first alternate setting in the active configuration.
    virtual int interfaceEndpoints(void *handle, int interfaceNumber,
                                   QList<USBEndpointDescriptor> *endpoints) = 0;
    virtual int kernelDriverActive(void *handle, int interfaceNumber) = 0;
    virtual int detachKernelDriver(void *handle, int interfaceNumber) = 0;
    virtual int attachKernelDriver(void *handle, int interfaceNumber) = 0;
    virtual int claimInterface(void *handle, int interfaceNumber) = 0;
    virtual int releaseInterface(void *handle, int interfaceNumber) = 0;
    virtual int clearHalt(void *handle, quint8 endpoint) = 0;
    // One bulk transfer; 0 or an error code (transferCancelled among them), `transferred` always set.
    virtual int bulkTransfer(void *handle, quint8 endpoint, char *data, int length, int *transferred,
                             unsigned timeoutMs) = 0;
    // Stops the transfers running on the handle; they end with transferCancelled.
    virtual void cancelTransfers(void *handle) = 0;
    // Bytes transferred, or an error code.
    virtual int controlTransfer(void *handle, quint8 requestType, quint8 request, quint16 value,
                                quint16 index, char *data, quint16 length, unsigned timeoutMs) = 0;
    // Whether the device's node under /dev/bus/usb is still there.
    virtual bool deviceNodeExists(int bus, int address) = 0;
    virtual QString errorText(int code) = 0;
    // Who holds the device open (for a refused claim); none when no one can be found.
    virtual std::optional<QString> holderName(int bus, int address);
};

// The process-wide libusb backend over one libusb context.
LibUSBBackend &defaultLibUSBBackend();

// libusb's verdicts as the MTP side sorts them, with the IOReturn numbers the logs show.
namespace IOReturn {
constexpr quint32 error = 0xE00002BC;
constexpr quint32 noDevice = 0xE00002C0;
constexpr quint32 exclusiveAccess = 0xE00002C5;
constexpr quint32 timeout = 0xE00002D6;
constexpr quint32 aborted = 0xE00002EB;
constexpr quint32 notResponding = 0xE00002ED;
constexpr quint32 pipeStalled = 0xE000404F;
} // namespace IOReturn

struct USBFailure
{
    quint32 code = 0;
    QString description;
};
USBFailure usbFailureFromLibUSB(int error, const QString &libusbText, bool deviceNodeGone);
MTPError mtpErrorFromIOReturn(quint32 code, const QString &description,
                              const std::optional<QString> &holder = std::nullopt);
QString describeIOReturn(quint32 code, const QString &description);
// The full mapping, with permission refusals told apart.
MTPError mtpErrorFromLibUSB(int error, const QString &libusbText, bool deviceNodeGone,
                            const std::optional<QString> &holder = std::nullopt);

class USBHostMTPPipe : public MTPPipe
{
public:
    USBHostMTPPipe(LibUSBBackend &backend, void *handle, int bus, int address, int interfaceNumber,
                   quint8 bulkIn, quint8 bulkOut, int maxPacketSize, bool reattachDriver);
    ~USBHostMTPPipe() override;

    int maxPacketSize() const override { return m_maxPacketSize; }
    double timeoutSeconds() const override { return m_timeout; }
    void setTimeoutSeconds(double seconds) override { m_timeout = seconds; }
    void setTransferLog(TransferLog log) override;
    bool hasTransferLog() const override;
    void write(QByteArrayView bytes) override;
    qint64 read(char *buffer, qint64 maxLength) override;
    // Safe from any thread: a transfer in flight is cancelled first.
    void close() override;

    quint8 bulkInEndpoint() const { return m_in; }
    quint8 bulkOutEndpoint() const { return m_out; }

private:
    unsigned timeoutMs() const;
    MTPError failure(int error, quint8 endpoint, QString *description);
    void logLine(const QString &line);

    LibUSBBackend &m_backend;
    void *m_handle;
    int m_bus, m_address, m_interface;
    quint8 m_in, m_out;
    int m_maxPacketSize;
    bool m_reattach;
    std::atomic<double> m_timeout{10.0};
    std::atomic<bool> m_closed{false};
    QMutex m_transferLock; // held while a transfer runs
    mutable QMutex m_logLock;
    TransferLog m_log;
};

// Opens the MTP pipe on the interface a summary describes (its device found by bus and address).
std::shared_ptr<MTPPipe> openUSBHostMTPPipe(const USBInterfaceSummary &interface);
std::shared_ptr<MTPPipe> openUSBHostMTPPipe(const USBInterfaceSummary &interface, LibUSBBackend &backend);

// Microsoft OS 1.0 descriptors: interface number → compatible ID, or a failure text.
using MSCompatibleIDs = QMap<int, QString>;
std::variant<MSCompatibleIDs, QString> readMSOSCompatibleID(quint64 deviceRegistryID);
std::variant<MSCompatibleIDs, QString> readMSOSCompatibleID(quint64 deviceRegistryID, LibUSBBackend &backend);
MSCompatibleIDs parseMSCompatibleIDs(QByteArrayView bytes);

} // namespace fq
