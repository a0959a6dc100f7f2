#pragma once

// Keeps mounted volumes from being unmounted while the program writes to them. Linux has no way
// to vote on an unmount, but it refuses a plain (not forced) unmount of a file system that a
// process holds open: one read-only descriptor on each held root is enough for "target is busy".
// A root that can't be opened now (not yet mounted, no access) is tried again at the next update.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace fq {

class VolumeBusyHolder
{
public:
    VolumeBusyHolder() = default;
    ~VolumeBusyHolder();
    VolumeBusyHolder(const VolumeBusyHolder &) = delete;
    VolumeBusyHolder &operator=(const VolumeBusyHolder &) = delete;

    // Holds exactly these roots from now on: opens the new ones, closes the ones no longer named,
    // and tries again the ones that couldn't be opened before.
    void update(const QStringList &roots);

    // The roots asked for, as QDir::cleanPath spells them.
    QSet<QString> blocked() const { return m_blocked; }
    bool isBlocked(const QString &root) const;
    // Whether a descriptor is open on the root now.
    bool isHeld(const QString &root) const;

    static QString standardized(const QString &root);

private:
    QSet<QString> m_blocked;
    QHash<QString, int> m_descriptors;
};

} // namespace fq
