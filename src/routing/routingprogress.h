#pragma once

// The progress of one routing run over many legs: which leg of how many is being routed, and
// whether the keyless router's pacer is holding a request back. The run owns it and hands it
// down to every service call through its RoutingRun, so two runs never share counters.

#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace fq {

class RoutingProgress
{
public:
    using Changed = std::function<void(const QString &statusText)>;

    explicit RoutingProgress(int total, Changed changed = {});

    int total() const;
    int done() const;
    bool isWaiting() const;

    // "Routing leg <min(done + 1, total)> of <total>…", then, while waiting,
    // " Waiting for OSRM (it limits requests per minute).".
    QString statusText() const;

    // Each change is made under the lock, the text is taken under it again, and `changed` is
    // called after the lock is released.
    void advance();
    void setWaiting(bool waiting);
    void publish();

private:
    mutable QMutex m_lock;
    int m_total;
    int m_done = 0;
    bool m_waiting = false;
    Changed m_changed;
};

// What a routing run hands to each service call: its stop token and its progress (none for runs
// that show no leg progress).
struct RoutingRun
{
    std::stop_token stop;
    std::shared_ptr<RoutingProgress> progress;
};

} // namespace fq
