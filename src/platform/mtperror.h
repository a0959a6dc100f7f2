#pragma once

// The one error of all MTP code. It is a value (compared by case and values) that blocking MTP
// code throws; whoever runs that code on a worker catches it there and hands it on as a value, so
// no exception ever reaches the event loop. Users see `userMessage()`; traces, probe steps and
// logs show `plainDescription()`, the case name with its values.

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

namespace fq {

// The name of a PTP/MTP response code as traces and the refusal sentence show it.
QString responseCodeName(quint16 code);

class MTPError : public std::exception
{
public:
    enum class Kind {
        openFailed,
        protocolError,
        badResponse,
        uploadInterrupted,
        verificationFailed,
        deviceInUse,
        disconnected,
        timeout,
        noMTPInterface,
        fileChanged,
        deviceFull,
        busyInFernquarry,
        writesPaused,
    };

    static MTPError openFailed(const QString &detail) { return MTPError(Kind::openFailed, detail); }
    // The device's node may not be opened by this user (openFailed): the udev rule is missing, and
    // the message names the command that installs it.
    static MTPError noPermission();
    static MTPError protocolError(const QString &detail) { return MTPError(Kind::protocolError, detail); }
    // A buffer for what the device sends could not be had.
    static MTPError outOfMemory() { return protocolError(QStringLiteral("Out of memory")); }
    static MTPError badResponse(quint16 operation, quint16 code);
    static MTPError uploadInterrupted(const QString &fileName)
    {
        return MTPError(Kind::uploadInterrupted, fileName);
    }
    static MTPError verificationFailed(const QString &fileName, const QString &detail);
    // `holder` names the program that holds the device when the USB layer could tell.
    static MTPError deviceInUse(const std::optional<QString> &holder = std::nullopt);
    static MTPError disconnected() { return MTPError(Kind::disconnected); }
    static MTPError timeout() { return MTPError(Kind::timeout); }
    static MTPError noMTPInterface() { return MTPError(Kind::noMTPInterface); }
    static MTPError fileChanged() { return MTPError(Kind::fileChanged); }
    static MTPError deviceFull() { return MTPError(Kind::deviceFull); }
    static MTPError busyInFernquarry() { return MTPError(Kind::busyInFernquarry); }
    static MTPError writesPaused() { return MTPError(Kind::writesPaused); }

    Kind kind() const { return m_kind; }
    // openFailed, protocolError: the detail; uploadInterrupted, verificationFailed: the file name.
    QString text() const { return m_text; }
    // verificationFailed: the detail.
    QString detail() const { return m_detail; }
    quint16 operation() const { return m_operation; }
    quint16 code() const { return m_code; }
    std::optional<QString> holder() const { return m_holder; }
    // What the user can do about it, when there is one thing to do (a refused permission); else empty.
    QString remedy() const { return m_remedy; }

    QString userMessage() const;
    QString plainDescription() const;
    static QString caseName(Kind kind);

    const char *what() const noexcept override;

    bool operator==(const MTPError &other) const
    {
        return m_kind == other.m_kind && m_text == other.m_text && m_detail == other.m_detail &&
               m_operation == other.m_operation && m_code == other.m_code && m_holder == other.m_holder &&
               m_remedy == other.m_remedy;
    }

private:
    explicit MTPError(Kind kind, const QString &text = {}) : m_kind(kind), m_text(text) {}

    Kind m_kind;
    QString m_text;
    QString m_detail;
    quint16 m_operation = 0;
    quint16 m_code = 0;
    std::optional<QString> m_holder;
    QString m_remedy;
    mutable QByteArray m_what;
};

// A blocking MTP step that did not finish within its deadline (the stall watchdog's verdict).
struct MTPStalled : std::exception
{
    int seconds = 0;
    explicit MTPStalled(int s = 0) : seconds(s) {}
    bool operator==(const MTPStalled &other) const { return seconds == other.seconds; }
    const char *what() const noexcept override { return "MTPStalled"; }
};

// An error that already carries its sentence.
struct MTPBatchError : std::exception
{
    QString message;
    explicit MTPBatchError(const QString &m = {}) : message(m), m_what(m.toUtf8()) {}
    bool operator==(const MTPBatchError &other) const { return message == other.message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// The plain description of any error that MTP code may meet: an MTPError's own, the stall's
// "MTPStalled(seconds: N)", a batch error's message, or what() of anything else.
QString describeMTPFailure(std::exception_ptr error);

} // namespace fq
