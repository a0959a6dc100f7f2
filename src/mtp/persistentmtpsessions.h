#pragma once

// The MTP sessions kept open between operations, one table per process. The MTP code registers a
// closer for each session it keeps; quitting closes them all.

#include <QHash>
#include <QMutex>
#include <QSet>
#include <functional>

namespace fq {

class PersistentMTPSessions
{
public:
    static PersistentMTPSessions &shared()
    {
        static PersistentMTPSessions sessions;
        return sessions;
    }

    void keep(quint64 registryId, std::function<void()> close)
    {
        QMutexLocker lock(&m_lock);
        m_sessions.insert(registryId, std::move(close));
    }

    // Closes every kept session whose registry id is not in `keep` (all of them for an empty set).
    void closeSessions(const QSet<quint64> &keep)
    {
        QList<std::function<void()>> closing;
        {
            QMutexLocker lock(&m_lock);
            for (auto it = m_sessions.begin(); it != m_sessions.end();) {
                if (keep.contains(it.key())) {
                    ++it;
                } else {
                    closing << it.value();
                    it = m_sessions.erase(it);
                }
            }
        }
        for (const auto &close : closing)
            close();
    }

    int count() const
    {
        QMutexLocker lock(&m_lock);
        return int(m_sessions.size());
    }

private:
    mutable QMutex m_lock;
    QHash<quint64, std::function<void()>> m_sessions;
};

} // namespace fq
