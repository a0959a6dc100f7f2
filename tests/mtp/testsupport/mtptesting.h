#pragma once

// Small helpers the MTP tests share: readable MTPError values in failure messages, the error a
// blocking call throws as a value, and a process that runs out of memory on request.

#include "platform/mtperror.h"

#include <QFile>

#include <functional>
#include <malloc.h>
#include <optional>
#include <ostream>
#include <sys/resource.h>
#include <unistd.h>

namespace fq {

inline void PrintTo(const MTPError &error, std::ostream *os)
{
    *os << error.plainDescription().toStdString();
}

inline std::optional<MTPError> errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const MTPError &e) {
        return e;
    }
    return std::nullopt;
}

// While it lives, the process's address space may grow by `headroom` bytes only, so a larger
// allocation fails as it does on a machine without memory to spare. Free memory the allocator
// kept from earlier tests is handed back first, so that it cannot serve the allocation instead.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(qint64 headroom)
    {
        malloc_trim(0);
        getrlimit(RLIMIT_AS, &m_before);
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return;
        const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
        if (pages <= 0)
            return;
        rlimit limit = m_before;
        limit.rlim_cur = rlim_t(pages * sysconf(_SC_PAGESIZE) + headroom);
        m_active = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_before); }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;
    // False when the limit could not be set (the hard limit is lower, say).
    bool active() const { return m_active; }

private:
    rlimit m_before{};
    bool m_active = false;
};

} // namespace fq
