#include "devices/devicesendchecks.h"

#include "state/commandbus.h"

#include "platform/logcategories.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace fq {

QString DeviceSendCheck::summary() const
{
    const QString dash = QStringLiteral(" \u2014 ");
    switch (status.kind) {
    case Kind::notConfirmed:
        return u"\u26A0 " + fileName + dash + u"not confirmed" + dash + u"try sending again (" + status.text +
               u')';
    case Kind::pointsLeftOut:
        return u"\u2139 " + fileName + dash + status.text;
    case Kind::onDevice:
        return u"\u2713 " + fileName + dash + (detail ? *detail + u", " : QString()) + u"on device";
    case Kind::importedByDevice:
        return u"\u2713 " + fileName + dash + (detail ? *detail + u" " : QString()) + u"sent" + dash +
               u"the device took the file in; check it appears on the device";
    }
    return {};
}

DeviceSendChecks &DeviceSendChecks::shared()
{
    static DeviceSendChecks *instance = [] {
        auto *checks = new DeviceSendChecks;
        if (QCoreApplication *app = QCoreApplication::instance(); app && checks->thread() != app->thread())
            checks->moveToThread(app->thread());
        // The shared verdicts are announced to every window (the send results panels listen).
        QObject::connect(checks, &DeviceSendChecks::changed, checks,
                         [] { CommandBus::shared().post(QStringLiteral("FernquarryDeviceSendChecksChanged")); });
        return checks;
    }();
    return *instance;
}

DeviceSendChecks::DeviceSendChecks(QObject *parent) : QObject(parent) {}

void DeviceSendChecks::appendLogLine(QString text, Path path)
{
    m_logLines.append({std::move(text), path});
    if (m_logLines.size() > maxLogLines)
        m_logLines.remove(0, m_logLines.size() - maxLogLines);
}

namespace {

// Whether a verdict opens a new write of its file, given the verdict last recorded for that file
// at that place. A drive's write records the points it left out first and its outcome last (a
// read-back that fails after the size matched adds a second outcome, which stands); an MTP send
// records its outcome first and the points left out after it.
bool opensNewWrite(const DeviceSendCheck &check, const DeviceSendCheck &previous, DeviceSendChecks::Path path)
{
    using Kind = DeviceSendCheck::Kind;
    if (path == DeviceSendChecks::Path::mtp)
        return check.status.kind != Kind::pointsLeftOut;
    return previous.status.kind != Kind::pointsLeftOut;
}

} // namespace

void DeviceSendChecks::record(const DeviceSendCheck &check, const QString &device, Path path,
                              const QString &givenPlace)
{
    const QString summary = check.summary();
    const QString place = givenPlace.isEmpty() ? device : givenPlace;
    {
        QMutexLocker locker(&m_lock);
        const auto sameFile = [&](const Entry &entry) {
            return entry.place == place && entry.check.fileName == check.fileName;
        };
        const auto previous = std::find_if(m_results.crbegin(), m_results.crend(), sameFile);
        // A write again of a file replaces what an earlier one said: a failure mended by a second
        // send, or a file replaced, is listed once, as it stands now.
        if (previous != m_results.crend() && opensNewWrite(check, previous->check, path))
            m_results.removeIf(sameFile);
        m_results.append({check, device, place, path});
        if (m_results.size() > maxResults)
            m_results.remove(0, m_results.size() - maxResults);
        appendLogLine(u"Send check (" + device + u"): " + summary, path);
    }
    // A file not confirmed is logged with its reason: "not confirmed" alone tells support nothing.
    const bool confirmed = check.status.kind != DeviceSendCheck::Kind::notConfirmed;
    qCInfo(lcDevice, "Send check (%s): %s", qUtf8Printable(device),
           confirmed ? "confirmed" : qUtf8Printable(u"not confirmed (" + check.status.text + u')'));
    notifyChanged();
}

void DeviceSendChecks::addLogLine(const QString &line, const QString &device, Path path)
{
    {
        QMutexLocker locker(&m_lock);
        appendLogLine(u"Send (" + device + u"): " + line, path);
    }
    qCInfo(lcDevice, "Send (%s): %s", qUtf8Printable(device), qUtf8Printable(line));
}

void DeviceSendChecks::clear()
{
    {
        QMutexLocker locker(&m_lock);
        m_results.clear();
    }
    notifyChanged();
}

QList<DeviceSendCheck> DeviceSendChecks::results() const
{
    QMutexLocker locker(&m_lock);
    QList<DeviceSendCheck> checks;
    checks.reserve(m_results.size());
    for (const Entry &entry : m_results)
        checks.append(entry.check);
    return checks;
}

QList<DeviceSendChecks::Entry> DeviceSendChecks::entries() const
{
    QMutexLocker locker(&m_lock);
    return m_results;
}

QStringList DeviceSendChecks::logLines() const
{
    QMutexLocker locker(&m_lock);
    QStringList lines;
    lines.reserve(m_logLines.size());
    for (const LogLine &line : m_logLines)
        lines.append(line.text);
    return lines;
}

QStringList DeviceSendChecks::logLines(Path path) const
{
    QMutexLocker locker(&m_lock);
    QStringList lines;
    for (const LogLine &line : m_logLines) {
        if (line.path == path)
            lines.append(line.text);
    }
    return lines;
}

void DeviceSendChecks::notifyChanged()
{
    QMetaObject::invokeMethod(this, &DeviceSendChecks::changed, Qt::QueuedConnection);
}

} // namespace fq
