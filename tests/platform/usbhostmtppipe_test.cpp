// The libusb pipe without a device: a stand-in backend answers with descriptor values and error
// codes, so the endpoint rules, the error mapping, the claim rules and the descriptor probe can
// be checked. Real transfers need a device.

#include "platform/usbholder.h"
#include "platform/usbhostmtppipe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <libusb.h>
#include <unistd.h>

using namespace fq;

namespace fq {
// GoogleTest finds PrintTo through the namespace of its argument, so it has to stand in fq beside
// MTPError. Failed comparisons then show the error's text instead of raw bytes.
inline void PrintTo(const MTPError &error, std::ostream *os)
{
    *os << error.plainDescription().toStdString();
}
} // namespace fq

namespace {

// The result fields script what each call answers, and calls records the actions in order. The
// pipe is opened on this object by reference, so a test can change the answers while the pipe is
// open, and the object must outlive the pipe.
struct FakeBackend : LibUSBBackend
{
    // Results follow libusb: 0 is success and errors are negative codes.
    int openResult = 0;
    // Bulk in, bulk out and the interrupt endpoint of an MTP interface.
    QList<USBEndpointDescriptor> endpoints = QList<USBEndpointDescriptor>()
                                             << USBEndpointDescriptor{0x81, 2, 512}
                                             << USBEndpointDescriptor{0x02, 2, 512}
                                             << USBEndpointDescriptor{0x83, 3, 64};
    int driverActive = 0;
    int detachResult = 0;
    int claimResult = 0;
    int transferResult = 0;
    int transferred = -1; // -1: the whole length
    bool nodeExists = true;
    // Answers to control transfers, taken from the front, one for each request. An empty list acts
    // as a stalled request.
    QList<QByteArray> controlAnswers;
    // The lengths asked for, which show how the probe sizes each request.
    QList<quint16> controlLengths;
    QStringList calls;
    int handle = 1;

    int open(int bus, int address, void **h) override
    {
        calls << QString("open %1/%2").arg(bus).arg(address);
        *h = &handle;
        return openResult;
    }
    void close(void *) override { calls << "close"; }
    // Queries like this one are not written to calls, so the expected lists name just the steps
    // that change something.
    int interfaceEndpoints(void *, int, QList<USBEndpointDescriptor> *out) override
    {
        *out = endpoints;
        return 0;
    }
    int kernelDriverActive(void *, int) override { return driverActive; }
    int detachKernelDriver(void *, int n) override
    {
        calls << QString("detach %1").arg(n);
        return detachResult;
    }
    int attachKernelDriver(void *, int n) override
    {
        calls << QString("attach %1").arg(n);
        return 0;
    }
    int claimInterface(void *, int n) override
    {
        calls << QString("claim %1").arg(n);
        return claimResult;
    }
    int releaseInterface(void *, int n) override
    {
        calls << QString("release %1").arg(n);
        return 0;
    }
    // The endpoint is printed in hex without padding, so 0x81 reads "0x81" but 0x02 reads "0x2" in
    // the expected lists.
    int clearHalt(void *, quint8 endpoint) override
    {
        calls << QString("clear halt 0x%1").arg(endpoint, 0, 16);
        return 0;
    }
    // The data pointer is ignored: nothing is copied, and just the length is reported. The count
    // and the result are set independently, so a failing transfer still reports a full length
    // unless transferred is set too.
    int bulkTransfer(void *, quint8 endpoint, char *, int length, int *done, unsigned timeoutMs) override
    {
        calls << QString("bulk 0x%1 %2 %3ms").arg(endpoint, 0, 16).arg(length).arg(timeoutMs);
        *done = transferred < 0 ? length : transferred;
        return transferResult;
    }
    void cancelTransfers(void *) override { calls << "cancel"; }
    int controlTransfer(void *, quint8, quint8, quint16, quint16, char *data, quint16 length,
                        unsigned) override
    {
        controlLengths << length;
        if (controlAnswers.isEmpty())
            return LIBUSB_ERROR_PIPE;
        const QByteArray answer = controlAnswers.takeFirst();
        // Like a real device, the answer may be shorter than the request, and the return value
        // tells how much came. The minimum also keeps the copy inside the caller's buffer.
        const int n = std::min<int>(answer.size(), length);
        memcpy(data, answer.constData(), size_t(n));
        return n;
    }
    bool deviceNodeExists(int, int) override { return nodeExists; }
    // The symbolic name, such as LIBUSB_ERROR_IO, doesn't depend on the language, so the expected
    // messages can contain it.
    QString errorText(int code) override { return QString::fromUtf8(libusb_error_name(code)); }
    std::optional<QString> holderName(int, int) override { return QStringLiteral("The file manager"); }
};

// Describes an MTP interface with class 6, subclass 1 and protocol 1, the USB still image class.
// The registry ID holds the device's ID above the low 8 bits and the interface number in them, so
// the number must stay below 256.
USBInterfaceSummary mtpInterfaceOn(int bus, int address, int number = 0)
{
    USBInterfaceSummary s;
    s.registryID = (usbDeviceRegistryID(bus, address) << 8) | quint64(number);
    s.number = number;
    s.interfaceClass = 6;
    s.subclass = 1;
    s.proto = 1;
    s.name = "MTP";
    return s;
}

// Gives the MTPError that f throws, or nullopt if f returns normally. An exception of another type
// is not caught and fails the test.
std::optional<MTPError> errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const MTPError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(USBHostMTPPipe, LibUSBErrorsMapOntoMTPErrors)
{
    // LIBUSB_ERROR_IO appears twice, since a vanished device node turns it from a failed open into
    // a disconnect. IO, ACCESS and OVERFLOW share the code 0xE00002BC, so the number alone can't
    // tell a missing permission from a general failure, and the log adds the libusb name.
    struct Case
    {
        int error;
        bool nodeGone;
        MTPError expected;
        const char *log;
    } cases[] = {
        {LibUSBBackend::transferCancelled, false, MTPError::disconnected(), "IOReturn 0xE00002EB (aborted)"},
        {LIBUSB_ERROR_BUSY, false, MTPError::deviceInUse(), "IOReturn 0xE00002C5 (LIBUSB_ERROR_BUSY)"},
        {LIBUSB_ERROR_NO_DEVICE, false, MTPError::disconnected(), "IOReturn 0xE00002C0 (no device)"},
        {LIBUSB_ERROR_IO, true, MTPError::disconnected(), "IOReturn 0xE00002C0 (no device)"},
        {LIBUSB_ERROR_IO, false, MTPError::openFailed("IOReturn 0xE00002BC: LIBUSB_ERROR_IO"),
         "IOReturn 0xE00002BC (LIBUSB_ERROR_IO)"},
        {LIBUSB_ERROR_TIMEOUT, false, MTPError::timeout(), "IOReturn 0xE00002D6 (timeout)"},
        {LIBUSB_ERROR_PIPE, false, MTPError::openFailed("IOReturn 0xE000404F: pipe stalled"),
         "IOReturn 0xE000404F (pipe stalled)"},
        {LIBUSB_ERROR_ACCESS, false, MTPError::noPermission(), "IOReturn 0xE00002BC (LIBUSB_ERROR_ACCESS)"},
        {LIBUSB_ERROR_OVERFLOW, false, MTPError::openFailed("IOReturn 0xE00002BC: LIBUSB_ERROR_OVERFLOW"),
         "IOReturn 0xE00002BC (LIBUSB_ERROR_OVERFLOW)"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(libusb_error_name(c.error));
        EXPECT_EQ(mtpErrorFromLibUSB(c.error, text, c.nodeGone), c.expected) << c.error;
        const USBFailure f = usbFailureFromLibUSB(c.error, text, c.nodeGone);
        EXPECT_EQ(describeIOReturn(f.code, f.description), c.log) << c.error;
    }
    EXPECT_EQ(mtpErrorFromIOReturn(IOReturn::notResponding, "x"), MTPError::disconnected());
}

TEST(USBHostMTPPipe, EndpointRules)
{
    // In an address, 0x80 marks the direction in; type 2 is bulk and 3 is interrupt. A size of
    // 0x1400 gives 1024 because the low 11 bits hold the packet size, and a size of 4 is raised to
    // 8. In the fourth case 0x81 wins over 0x84 as the first bulk input, and the output's 64 wins
    // over 512. The last two cases lack a bulk input.
    struct Case
    {
        QList<USBEndpointDescriptor> endpoints;
        int packet; // 0: noMTPInterface
        quint8 in = 0;
    } cases[] = {
        {{{0x81, 2, 0x0200}, {0x02, 2, 0x0200}}, 512, 0x81},
        {{{0x81, 2, 0x1400}, {0x02, 2, 0x1400}}, 1024, 0x81},
        {{{0x81, 2, 4}, {0x02, 2, 4}}, 8, 0x81},
        {{{0x83, 3, 64}, {0x81, 2, 512}, {0x84, 2, 512}, {0x02, 2, 64}}, 64, 0x81},
        {{{0x01, 2, 512}, {0x02, 2, 512}}, 0},
        {{{0x81, 3, 512}, {0x02, 2, 512}}, 0},
    };
    for (const auto &c : cases) {
        FakeBackend backend;
        backend.endpoints = c.endpoints;
        std::shared_ptr<MTPPipe> pipe;
        const auto error = errorOf([&] { pipe = openUSBHostMTPPipe(mtpInterfaceOn(3, 7), backend); });
        if (c.packet == 0) {
            EXPECT_EQ(error, MTPError::noMTPInterface());
            // Without a usable endpoint pair the handle is closed again, and the interface is
            // neither detached nor claimed.
            EXPECT_EQ(backend.calls, (QStringList{"open 3/7", "close"}));
            continue;
        }
        ASSERT_FALSE(error);
        EXPECT_EQ(pipe->maxPacketSize(), c.packet);
        // bulkInEndpoint is reached through the concrete class, as openUSBHostMTPPipe hands out
        // the general MTPPipe.
        EXPECT_EQ(static_cast<USBHostMTPPipe &>(*pipe).bulkInEndpoint(), c.in);
    }
}

TEST(USBHostMTPPipe, ClaimsOnlyItsInterfaceAndGivesTheDriverBack)
{
    FakeBackend backend;
    // With a kernel driver on the interface, it must be detached before the claim, or the claim
    // would fail as busy.
    backend.driverActive = 1;
    auto pipe = openUSBHostMTPPipe(mtpInterfaceOn(1, 9, 2), backend);
    EXPECT_EQ(backend.calls, (QStringList{"open 1/9", "detach 2", "claim 2"}));
    backend.calls.clear();
    // Closing undoes the opening backwards. Transfers are cancelled first, and the interface is
    // released before the driver is attached, since libusb can't attach a driver to a claimed
    // interface. The second close must add no calls.
    pipe->close();
    pipe->close();
    EXPECT_EQ(backend.calls, (QStringList{"cancel", "release 2", "attach 2", "close"}));
    backend.calls.clear();
    pipe.reset(); // releasing the last reference closes nothing twice
    EXPECT_TRUE(backend.calls.isEmpty());
    EXPECT_EQ(errorOf([&] {
                  FakeBackend b;
                  openUSBHostMTPPipe(mtpInterfaceOn(1, 9), b);
                  b.transferResult = 0;
              }),
              std::nullopt);
}

TEST(USBHostMTPPipe, BusyDeviceNamesItsHolder)
{
    FakeBackend backend;
    // The open succeeds and the claim fails. The name from holderName then goes into the error,
    // and the handle must still be closed.
    backend.claimResult = LIBUSB_ERROR_BUSY;
    EXPECT_EQ(errorOf([&] { openUSBHostMTPPipe(mtpInterfaceOn(1, 9), backend); }),
              MTPError::deviceInUse(QStringLiteral("The file manager")));
    EXPECT_EQ(backend.calls.last(), "close");

    // When the open itself fails, the code decides the error: a missing device is a disconnect,
    // and refused access is a permission problem.
    FakeBackend gone;
    gone.openResult = LIBUSB_ERROR_NO_DEVICE;
    EXPECT_EQ(errorOf([&] { openUSBHostMTPPipe(mtpInterfaceOn(1, 9), gone); }), MTPError::disconnected());
    FakeBackend denied;
    denied.openResult = LIBUSB_ERROR_ACCESS;
    EXPECT_EQ(errorOf([&] { openUSBHostMTPPipe(mtpInterfaceOn(1, 9), denied); }), MTPError::noPermission());
}

TEST(USBHostMTPPipe, TransfersLogAndClearAStall)
{
    FakeBackend backend;
    auto pipe = openUSBHostMTPPipe(mtpInterfaceOn(1, 9), backend);
    QStringList log;
    pipe->setTransferLog([&](const QString &line) { log << line; });
    // This is 0.1 ms, less than the smallest whole timeout, and must come out as 1 ms.
    pipe->setTimeoutSeconds(0.0001);
    pipe->write(QByteArray(20, 'x'));
    EXPECT_EQ(backend.calls.last(), "bulk 0x2 20 1ms"); // never 0, which libusb reads as forever
    // Success with no bytes is a zero-length packet, a normal result: read returns 0 and does not
    // throw.
    backend.transferred = 0;
    char buffer[64];
    EXPECT_EQ(pipe->read(buffer, 64), 0);
    EXPECT_EQ(log, (QStringList{"OUT 20 bytes requested, 20 written", "IN 0 bytes (zero-length packet)"}));

    pipe->setTimeoutSeconds(10);
    // A stalled bulk endpoint keeps refusing transfers until its halt is cleared. The read must
    // therefore clear 0x81, the endpoint that stalled, before it reports the error.
    backend.transferResult = LIBUSB_ERROR_PIPE;
    EXPECT_EQ(errorOf([&] { pipe->read(buffer, 64); }),
              MTPError::openFailed("IOReturn 0xE000404F: pipe stalled"));
    EXPECT_EQ(backend.calls.last(), "clear halt 0x81");
    EXPECT_EQ(log.last(), "IN nothing came back within 10 s, 0 bytes: IOReturn 0xE000404F (pipe stalled)");

    // The same I/O error counts as a disconnect here because the device node is gone.
    backend.transferResult = LIBUSB_ERROR_IO;
    backend.nodeExists = false;
    EXPECT_EQ(errorOf([&] { pipe->write(QByteArray(4, 'x')); }), MTPError::disconnected());
    EXPECT_EQ(log.last(), "OUT 4 bytes requested, 0 written, failed: IOReturn 0xE00002C0 (no device)");

    // A read after close must end in an error instead of reaching for the released handle.
    pipe->close();
    EXPECT_EQ(errorOf([&] { pipe->read(buffer, 64); }), MTPError::disconnected());
}

namespace {

// Builds the 18-byte string descriptor that answers index 0xEE: length 0x12, type 3, "MSFT100" in
// UTF-16, then the vendor code and a zero. The argument lands in the high byte of the "M", so
// anything but 0 spoils the signature.
QByteArray osString(char third = 0)
{
    // Zeros before a digit are written as three octal digits. In "\01" the 1 would be read as part
    // of the escape, and the length of 14 would no longer fit.
    QByteArray b = QByteArray::fromHex("1203") + QByteArray("M\0S\0F\0T\0001\0000\0000\0", 14);
    b[3] = third;
    b.append(char(0x20)); // vendor code
    b.append(char(0));
    return b;
}

// The 16-byte header of a compatible ID descriptor, little-endian: total length in bytes 0 to 3,
// version 0x0100 in 4 and 5, index 4 in 6 and 7, and the section count in 8. The length is
// whatever the test claims, not the real size.
QByteArray compatHeader(quint32 length, int count)
{
    QByteArray h(16, '\0');
    qToLittleEndian<quint32>(length, h.data());
    h[4] = 0x00;
    h[5] = 0x01;
    h[6] = 0x04;
    h[8] = char(count);
    return h;
}

// One 24-byte section: the interface number in byte 0 and the ID from byte 2 on, at most 8
// characters, padded with zeros.
QByteArray section(int interface, const QByteArray &id)
{
    QByteArray s(24, '\0');
    s[0] = char(interface);
    for (int i = 0; i < id.size() && i < 8; ++i)
        s[2 + i] = id[i];
    return s;
}

} // namespace

TEST(MSOSDescriptor, ProbeOverCannedAnswers)
{
    {
        FakeBackend b;
        // The signature is broken, so the probe stops with a text result and still closes the
        // device.
        b.controlAnswers = {osString(1)};
        EXPECT_EQ(std::get<QString>(readMSOSCompatibleID(usbDeviceRegistryID(1, 4), b)),
                  "not provided (string 0xEE missing or not MSFT100)");
        EXPECT_EQ(b.calls.last(), "close");
    }
    {
        FakeBackend b;
        // The probe asks three times: 18 bytes for the string, 16 for the header alone, then the
        // 296 the header announces. The last answer has just 16 + 24 = 40 bytes, and its one
        // section must still be found.
        b.controlAnswers = {osString(), compatHeader(296, 1), compatHeader(296, 1) + section(0, "MTP")};
        const auto table = std::get<MSCompatibleIDs>(readMSOSCompatibleID(usbDeviceRegistryID(1, 4), b));
        EXPECT_EQ(b.controlLengths, (QList<quint16>{18, 16, 296}));
        EXPECT_EQ(table, (MSCompatibleIDs{{0, "MTP"}}));
    }
    {
        FakeBackend b;
        // The header announces 2048 bytes, but the final request must be capped at 1024.
        b.controlAnswers = {osString(), compatHeader(2048, 1), compatHeader(2048, 1)};
        readMSOSCompatibleID(usbDeviceRegistryID(1, 4), b);
        EXPECT_EQ(b.controlLengths.last(), 1024);
    }
    {
        FakeBackend b;
        // Three bytes can't hold the 16-byte header, so no length may be read from them.
        b.controlAnswers = {osString(), QByteArray(3, '\0')};
        EXPECT_EQ(std::get<QString>(readMSOSCompatibleID(usbDeviceRegistryID(1, 4), b)),
                  "compat ID descriptor too short");
    }
    {
        FakeBackend b;
        // With no answers queued, the very first request fails. The result names the error code,
        // unlike the reply with a wrong signature above.
        b.controlAnswers = {};
        EXPECT_EQ(std::get<QString>(readMSOSCompatibleID(usbDeviceRegistryID(1, 4), b)),
                  QString("request failed (%1)").arg(LIBUSB_ERROR_PIPE));
        FakeBackend gone;
        gone.openResult = LIBUSB_ERROR_NO_DEVICE;
        EXPECT_EQ(std::get<QString>(readMSOSCompatibleID(1, gone)), "device disappeared");
        FakeBackend denied;
        denied.openResult = LIBUSB_ERROR_ACCESS;
        EXPECT_EQ(std::get<QString>(readMSOSCompatibleID(1, denied)),
                  QString("couldn't open the device (%1)").arg(LIBUSB_ERROR_ACCESS));
    }
    // bCount 3 with only two sections present; a later section replaces an earlier one.
    EXPECT_EQ(parseMSCompatibleIDs(QByteArray(compatHeader(64, 3) + section(0, "MTP") + section(1, ""))),
              (MSCompatibleIDs{{0, "MTP"}, {1, ""}}));
    EXPECT_EQ(
        parseMSCompatibleIDs(QByteArray(compatHeader(64, 2) + section(0, "MTP") + section(0, "WINUSB"))),
        (MSCompatibleIDs{{0, "WINUSB"}}));
    // Byte 5 is the high byte of the version, which becomes 0x0200. The section is well formed,
    // yet the whole descriptor must be rejected.
    QByteArray wrongVersion = compatHeader(40, 1) + section(0, "MTP");
    wrongVersion[5] = 0x02;
    EXPECT_TRUE(parseMSCompatibleIDs(wrongVersion).isEmpty());
}

TEST(USBHolder, FoundInAFakeProcTree)
{
    QTemporaryDir proc;
    // Fakes one process: comm ends in a newline as in the real /proc, and descriptor 5 is a
    // symlink to the opened file. The target need not exist, because a symlink may dangle.
    auto process = [&](int pid, const QString &comm, const QString &target) {
        const QString base = proc.path() + "/" + QString::number(pid);
        QDir().mkpath(base + "/fd");
        QFile f(base + "/comm");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((comm + "\n").toUtf8());
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(base + "/fd/5").constData()),
            0);
    };
    process(10, "bash", "/dev/pts/1");
    process(200, "gvfsd-mtp", "/dev/bus/usb/001/005");
    process(300, "gphoto2", "/dev/bus/usb/002/007");
    // Entries in /proc that are not process numbers must be passed over.
    QDir().mkpath(proc.path() + "/self");

    // Bus 1 and address 5 match the node 001/005, with three digits each. The last argument is the
    // caller's own process ID, and 1 matches none of the fake processes.
    EXPECT_EQ(findUSBDeviceHolder(1, 5, proc.path(), 1), (USBDeviceHolder{200, "gvfsd-mtp"}));
    EXPECT_EQ(findUSBDeviceHolder(2, 7, proc.path(), 1), (USBDeviceHolder{300, "gphoto2"}));
    EXPECT_FALSE(findUSBDeviceHolder(2, 7, proc.path(), 300)); // our own process does not count
    EXPECT_FALSE(findUSBDeviceHolder(3, 1, proc.path(), 1));
    // Known desktop helpers share a name the user will recognise, while other process names pass
    // through unchanged.
    EXPECT_EQ(usbHolderDisplayName("gvfsd-mtp"), "The file manager");
    EXPECT_EQ(usbHolderDisplayName("kiod6"), "The file manager");
    EXPECT_EQ(usbHolderDisplayName("shotwell"), "shotwell");
}
