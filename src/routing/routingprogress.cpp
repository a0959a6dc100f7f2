/*
 * Counts a run's finished legs behind one mutex and reports each change as a status text. advance
 * and setWaiting let go of the lock before publish, because statusText takes it again and a QMutex
 * locked twice by one thread deadlocks.
 */
#include "routing/routingprogress.h"

#include <algorithm>

namespace fq {

RoutingProgress::RoutingProgress(int total, Changed changed)
    : m_total(std::max(0, total)), m_changed(std::move(changed))
{
}

int RoutingProgress::total() const
{
    QMutexLocker locker(&m_lock);
    return m_total;
}

int RoutingProgress::done() const
{
    QMutexLocker locker(&m_lock);
    return m_done;
}

bool RoutingProgress::isWaiting() const
{
    QMutexLocker locker(&m_lock);
    return m_waiting;
}

QString RoutingProgress::statusText() const
{
    QMutexLocker locker(&m_lock);
    // With 3 legs, all done, this still reads "leg 3 of 3".
    QString text = QLatin1String("Routing leg ") + QString::number(std::min(m_done + 1, m_total)) +
                   QLatin1String(" of ") + QString::number(m_total) + QChar(0x2026);
    if (m_waiting)
        text += QLatin1String(" Waiting for OSRM (it limits requests per minute).");
    return text;
}

void RoutingProgress::advance()
{
    {
        QMutexLocker locker(&m_lock);
        m_done = std::min(m_total, m_done + 1);
    }
    publish();
}

void RoutingProgress::setWaiting(bool waiting)
{
    {
        QMutexLocker locker(&m_lock);
        m_waiting = waiting;
    }
    publish();
}

void RoutingProgress::publish()
{
    const QString text = statusText();
    // Set only in the constructor, so it is read without the lock.
    if (m_changed)
        m_changed(text);
}

} // namespace fq
