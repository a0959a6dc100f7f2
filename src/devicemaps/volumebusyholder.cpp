/*
 * Keeps one open directory descriptor per requested root, with the cleaned path as the key
 * throughout. The requested set and the open descriptors are separate state: a root whose open
 * failed is blocked but not held until a later update succeeds.
 */
#include "devicemaps/volumebusyholder.h"

#include "platform/logcategories.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace fq {

VolumeBusyHolder::~VolumeBusyHolder()
{
    for (const int fd : std::as_const(m_descriptors))
        ::close(fd);
}

QString VolumeBusyHolder::standardized(const QString &root)
{
    return QDir::cleanPath(root);
}

void VolumeBusyHolder::update(const QStringList &roots)
{
    QSet<QString> wanted;
    for (const QString &root : roots)
        wanted.insert(standardized(root));
    m_blocked = wanted;

    // Closing comes before opening. erase() returns the next entry, so the iterator is advanced by
    // hand only for roots that stay.
    for (auto it = m_descriptors.begin(); it != m_descriptors.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        ::close(it.value());
        it = m_descriptors.erase(it);
    }
    for (const QString &root : std::as_const(wanted)) {
        if (m_descriptors.contains(root))
            continue;
        // O_CLOEXEC stops programs started from here from inheriting the descriptor and keeping
        // the volume busy after it is closed.
        const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            qCWarning(lcDevice) << "Can't hold the volume mounted while a map is copied:" << root
                                << "errno" << errno;
            continue; // tried again at the next update
        }
        m_descriptors.insert(root, fd);
    }
}

bool VolumeBusyHolder::isBlocked(const QString &root) const
{
    return m_blocked.contains(standardized(root));
}

bool VolumeBusyHolder::isHeld(const QString &root) const
{
    return m_descriptors.contains(standardized(root));
}

} // namespace fq
