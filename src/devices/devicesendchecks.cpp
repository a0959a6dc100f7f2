#include "devices/devicesendchecks.h"

#include "state/commandbus.h"

#include "platform/logcategories.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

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

void DeviceSendChecks::record(const DeviceSendCheck &check, const QString &device, Path path)
{
    const QString summary = check.summary();
    {
        QMutexLocker locker(&m_lock);
        m_results.append(check);
        m_resultDevices.append(device);
        if (m_results.size() > maxResults) {
            m_resultDevices.remove(0, m_results.size() - maxResults);
            m_results.remove(0, m_results.size() - maxResults);
        }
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
        m_resultDevices.clear();
    }
    notifyChanged();
}

void DeviceSendChecks::forgetDevice(const QString &device)
{
    bool forgot = false;
    {
        QMutexLocker locker(&m_lock);
        for (qsizetype i = m_results.size() - 1; i >= 0; --i) {
            if (m_resultDevices.at(i) != device)
                continue;
            m_results.removeAt(i);
            m_resultDevices.removeAt(i);
            forgot = true;
        }
    }
    if (forgot)
        notifyChanged();
}

QList<DeviceSendCheck> DeviceSendChecks::results() const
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
