#pragma once

// Every file sent to a device ends with a verdict, kept in one process-wide record together with
// a running log of sending that the device log prints. The results panel shows the verdicts. A
// newer write of a file takes the place of the verdicts of the earlier one on the same device, so
// what stays is what the device holds now.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace fq {

struct DeviceSendCheck
{
    enum class Kind { notConfirmed, pointsLeftOut, onDevice, importedByDevice };

    struct Status
    {
        Kind kind = Kind::onDevice;
        QString text; // the reason (notConfirmed) or the coordinate check's message (pointsLeftOut)

        static Status notConfirmed(const QString &reason) { return {Kind::notConfirmed, reason}; }
        static Status pointsLeftOut(const QString &message) { return {Kind::pointsLeftOut, message}; }
        static Status onDevice() { return {Kind::onDevice, {}}; }
        static Status importedByDevice() { return {Kind::importedByDevice, {}}; }

        friend bool operator==(const Status &, const Status &) = default;
    };

    QString fileName;
    Status status;
    std::optional<QString> detail; // shown only with onDevice and importedByDevice

    // The line the panel and the send log show, e.g. "✓ Trip.gpx — on device".
    QString summary() const;

    friend bool operator==(const DeviceSendCheck &, const DeviceSendCheck &) = default;
};

class DeviceSendChecks : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxResults = 50;
    static constexpr int maxLogLines = 200;

    // The one instance, made on first use from any thread; it lives on the main thread so that
    // `changed` always arrives there.
    static DeviceSendChecks &shared();

    // A fresh instance, for tests and for callers that keep their own.
    explicit DeviceSendChecks(QObject *parent = nullptr);

    // How the device was reached: the device log prints the two kinds of sends apart.
    enum class Path { drive, mtp };

    // A verdict with the device it is about.
    struct Entry
    {
        DeviceSendCheck check;
        QString device; // the short label given with it
        // What tells this device from others of the same label: on a drive the identity of the
        // folder the file was written to, which stays with the drive wherever it is mounted; the
        // label itself where none was given.
        QString place;
        Path path = Path::drive;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    // Stores a verdict; `device` is a short label of the device (a drive's volume name, an MTP
    // device's display name), `place` what tells a drive from every other (two drives may share a
    // label, and one drive may be mounted where another was). The verdicts of an earlier write of
    // the same file to the same place go. Callable from any thread.
    void record(const DeviceSendCheck &check, const QString &device, Path path = Path::drive,
                const QString &place = {});
    // Adds a send-log line without a verdict; never refreshes the panel.
    void addLogLine(const QString &line, const QString &device, Path path = Path::drive);
    // Forgets the verdicts; the log stays.
    void clear();

    // Copies taken under the lock, oldest first.
    QList<DeviceSendCheck> results() const;
    QList<Entry> entries() const;
    QStringList logLines() const;
    // The lines about sends of one path only.
    QStringList logLines(Path path) const;

Q_SIGNALS:
    // The verdicts changed. Always delivered queued, on the thread this object lives in.
    void changed();

private:
    void notifyChanged();

    mutable QMutex m_lock;
    QList<Entry> m_results;
    struct LogLine
    {
        QString text;
        Path path;
    };
    void appendLogLine(QString text, Path path); // under the lock
    QList<LogLine> m_logLines;
};

} // namespace fq
