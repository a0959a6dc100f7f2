#include "platform/mtperror.h"

#include "platform/udevrule.h"

namespace fq {

QString responseCodeName(quint16 code)
{
    switch (code) {
    case 0x2001:
        return QStringLiteral("OK");
    case 0x2002:
        return QStringLiteral("General error");
    case 0x2003:
        return QStringLiteral("Session not open");
    case 0x2005:
        return QStringLiteral("Operation not supported");
    case 0x2008:
        return QStringLiteral("Invalid storage ID");
    case 0x2009:
        return QStringLiteral("Invalid object handle");
    case 0x200C:
        return QStringLiteral("Storage full");
    case 0x200D:
        return QStringLiteral("Object write-protected");
    case 0x2013:
        return QStringLiteral("Store not available");
    case 0x2019:
        return QStringLiteral("Device busy");
    case 0x201E:
        return QStringLiteral("Session already open");
    default:
        return QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
}

MTPError MTPError::badResponse(quint16 operation, quint16 code)
{
    MTPError e(Kind::badResponse);
    e.m_operation = operation;
    e.m_code = code;
    return e;
}

MTPError MTPError::verificationFailed(const QString &fileName, const QString &detail)
{
    MTPError e(Kind::verificationFailed, fileName);
    e.m_detail = detail;
    return e;
}

MTPError MTPError::noPermission()
{
    MTPError e(Kind::openFailed, QStringLiteral("no permission to use this USB device"));
    e.m_remedy = udevRuleRemedy();
    return e;
}

MTPError MTPError::deviceInUse(const std::optional<QString> &holder)
{
    MTPError e(Kind::deviceInUse);
    if (holder && !holder->isEmpty())
        e.m_holder = holder;
    return e;
}

static QString hex4(quint16 v)
{
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString MTPError::userMessage() const
{
    switch (m_kind) {
    case Kind::openFailed:
        return "Fernquarry could not open the device (" + m_text + ")." +
               (m_remedy.isEmpty() ? QString() : u' ' + m_remedy);
    case Kind::protocolError:
        return "The device sent something Fernquarry did not understand (" + m_text + ").";
    case Kind::badResponse:
        return "The device refused a request (" + hex4(m_operation) + ": " + responseCodeName(m_code) + ").";
    case Kind::uploadInterrupted:
        return "The device was unplugged while " + m_text + " was being sent. Plug it in again; if " +
               m_text + " is listed, delete it and send it again.";
    case Kind::verificationFailed:
        return m_text + " did not arrive complete. " + m_detail +
               " Fernquarry removed the incomplete file; please try again.";
    case Kind::deviceInUse: {
        const QString first = m_holder ? QString(*m_holder + " is using this device.")
                                       : QStringLiteral("Another app is using this device.");
        return first +
               " Eject it in the file manager and quit any photo or MTP app that shows it (such as gphoto2, "
               "Shotwell or digiKam), then unplug the device and plug it in again.";
    }
    case Kind::disconnected:
        return QStringLiteral("The device was unplugged. Plug it in again and repeat the last step.");
    case Kind::timeout:
        return QStringLiteral("The device stopped responding. Unplug it and plug it in again.");
    case Kind::noMTPInterface:
        return QStringLiteral("This device does not offer file transfer over USB.");
    case Kind::fileChanged:
        return QStringLiteral(
            "This file has changed on the device. Fernquarry has refreshed the list; please try again.");
    case Kind::deviceFull:
        return QStringLiteral("The device is full. Delete some files on it and try again.");
    case Kind::busyInFernquarry:
        return QStringLiteral(
            "Fernquarry is still working with this device. Wait for it to finish, then try again.");
    case Kind::writesPaused:
        return QStringLiteral("Sending to this device is coming in an update. You can import from it now.");
    }
    return {};
}

QString MTPError::caseName(Kind kind)
{
    switch (kind) {
    case Kind::openFailed:
        return QStringLiteral("openFailed");
    case Kind::protocolError:
        return QStringLiteral("protocolError");
    case Kind::badResponse:
        return QStringLiteral("badResponse");
    case Kind::uploadInterrupted:
        return QStringLiteral("uploadInterrupted");
    case Kind::verificationFailed:
        return QStringLiteral("verificationFailed");
    case Kind::deviceInUse:
        return QStringLiteral("deviceInUse");
    case Kind::disconnected:
        return QStringLiteral("disconnected");
    case Kind::timeout:
        return QStringLiteral("timeout");
    case Kind::noMTPInterface:
        return QStringLiteral("noMTPInterface");
    case Kind::fileChanged:
        return QStringLiteral("fileChanged");
    case Kind::deviceFull:
        return QStringLiteral("deviceFull");
    case Kind::busyInFernquarry:
        return QStringLiteral("busyInFernquarry");
    case Kind::writesPaused:
        return QStringLiteral("writesPaused");
    }
    return {};
}

static QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString MTPError::plainDescription() const
{
    const QString name = caseName(m_kind);
    switch (m_kind) {
    case Kind::openFailed:
    case Kind::protocolError:
    case Kind::uploadInterrupted:
        return name + "(" + quoted(m_text) + ")";
    case Kind::verificationFailed:
        return name + "(" + quoted(m_text) + ", " + quoted(m_detail) + ")";
    case Kind::badResponse:
        return name + "(operation: " + QString::number(m_operation) + ", code: " + QString::number(m_code) +
               ")";
    case Kind::deviceInUse:
        return m_holder ? QString(name + "(" + quoted(*m_holder) + ")") : name;
    default:
        return name;
    }
}

const char *MTPError::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = plainDescription().toUtf8();
    return m_what.constData();
}

QString describeMTPFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MTPError &e) {
        return e.plainDescription();
    } catch (const MTPStalled &e) {
        return "MTPStalled(seconds: " + QString::number(e.seconds) + ")";
    } catch (const MTPBatchError &e) {
        return e.message;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace fq
