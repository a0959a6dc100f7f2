#pragma once

// The transport an MTP session runs over: one bulk OUT and one bulk IN endpoint of a USB
// interface, each transfer bounded by a time-out. The libusb pipe is the real one; tests put a
// scripted device in its place. All calls block and belong on a worker thread; one pipe is used
// by one thread at a time (the session that owns it).

#include "platform/mtperror.h"
#include "platform/usbsummaries.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

namespace fq {

class MTPPipe
{
public:
    using TransferLog = std::function<void(const QString &line)>;

    virtual ~MTPPipe() = default;

    // Max packet size of the bulk endpoints (never below 8): a data phase that ends on a full
    // packet needs a zero-length packet after it.
    virtual int maxPacketSize() const = 0;
    virtual double timeoutSeconds() const = 0;
    virtual void setTimeoutSeconds(double seconds) = 0;
    // When set, every transfer reports one line; an empty function removes it.
    virtual void setTransferLog(TransferLog log) = 0;
    virtual bool hasTransferLog() const = 0;

    // One bulk OUT transfer; empty bytes send a zero-length packet. Throws MTPError.
    virtual void write(QByteArrayView bytes) = 0;
    // One bulk IN transfer of at most `maxLength` bytes into `buffer`; returns the bytes
    // transferred, 0 for a zero-length packet. Throws MTPError.
    virtual qint64 read(char *buffer, qint64 maxLength) = 0;
    // Lets go of the interface; later calls do nothing.
    virtual void close() = 0;
};

// Opens a pipe on one interface of a device; throws MTPError (or anything else) on failure.
using MTPPipeOpener = std::function<std::shared_ptr<MTPPipe>(const USBInterfaceSummary &)>;

} // namespace fq
