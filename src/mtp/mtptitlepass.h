#pragma once

// The background pass after each scan: GPX titles for small device files (from their first track
// point's time) and, once per device and plug-in, the broken-point notices of its Current.gpx.
// It runs on a low-priority thread, reads nothing of the watcher, and hands every effect to the
// sink, which posts it to the main thread.

#include "mtp/mtpprobe.h"
#include "mtp/persistentmtpsessions.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <atomic>
#include <functional>
#include <memory>
#include <variant>

namespace fq {

struct MTPTitleJob
{
    quint64 registryID = 0;
    USBGarminCandidate candidate;
    QList<MTPFileEntry> files;
};

struct CurrentGPXCheckOutcome
{
    struct Notices
    {
        QStringList notices;
        bool operator==(const Notices &) const = default;
    };
    struct Unreadable
    {
        bool operator==(const Unreadable &) const = default;
    };
    struct Cancelled
    {
        bool operator==(const Cancelled &) const = default;
    };
    std::variant<Notices, Unreadable, Cancelled> value;
    bool operator==(const CurrentGPXCheckOutcome &) const = default;
};

struct MTPTitlePassSink
{
    std::function<void(const QString &line)> appendNameReadTrace;
    std::function<void(const QString &line)> appendHealthTrace;
    std::function<void(const QString &title, const MTPFileEntry &entry, quint64 registryID)> applyTitle;
    std::function<void(const CurrentGPXCheckOutcome &outcome, quint64 registryID)> applyHealthOutcome;
    std::function<void()> noteHealthCheckDuringSend;
};

// How titles are written: the locale (an ICU name such as "de_DE") and the time zone.
struct MTPTitleFormat
{
    QString localeName;
    QTimeZone zone;
};

constexpr double mtpTitleReadSeconds = 5.0;
constexpr double mtpCurrentGPXReadSeconds = 60.0;
constexpr qint64 mtpLargestCurrentGPX = 33554432;

// "Track · " with the date and time of the first track point; none when the file has none.
std::optional<QString> gpxTrackTitle(const QByteArray &gpx, const MTPTitleFormat &format);

using MTPSessionMap = QHash<quint64, std::shared_ptr<PersistentMTPSession>>;

// The files whose read failed, with the error's text.
QList<QPair<MTPFileEntry, QString>> readGPXTitles(const QList<MTPFileEntry> &files,
                                                  PersistentMTPSession *kept,
                                                  const std::atomic<bool> &cancelled,
                                                  const USBGarminCandidate &candidate, double seconds,
                                                  const MTPPipeOpener &opener, const MTPTitlePassSink &sink,
                                                  quint64 registryID, const MTPTitleFormat &format);

CurrentGPXCheckOutcome checkCurrentGPX(const QList<MTPFileEntry> &files, PersistentMTPSession *kept,
                                       const std::atomic<bool> &cancelled,
                                       const USBGarminCandidate &candidate, double seconds,
                                       const MTPPipeOpener &opener, const MTPTitlePassSink &sink);

void runNameAndHealthPass(const QList<MTPTitleJob> &jobs, const MTPPipeOpener &opener,
                          const MTPSessionMap &sessions, const MTPTitlePassSink &sink,
                          const QSet<quint64> &healthChecked, const std::atomic<bool> &cancelled,
                          const MTPTitleFormat &format);

} // namespace fq
