#pragma once

// A Find service that answers from a script and records what it was asked; a held search waits
// until the test releases it.

#include "places/findservice.h"
#include "platform/asyncwait.h"

#include <QList>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace fq::test {

class FakeFindService : public FindService
{
public:
    struct Call
    {
        QString kind; // "poi", "places" or "address"
        POICategory category;
        bool includeEV = false;
        std::optional<CoordinateRegion> region;
        QString text;
    };
    QList<Call> calls;
    QList<FindResult> answer;                                 // what every search gives
    std::function<QList<FindResult>(const Call &)> answerFor; // when set, instead
    bool hold = false;
    QList<WakeLatch> held;
    int running = 0;
    int mostAtOnce = 0;

    void release()
    {
        const QList<WakeLatch> waiting = held;
        held.clear();
        for (const WakeLatch &latch : waiting)
            latch.fire(true);
    }

    QCoro::Task<QList<FindResult>> searchPointsOfInterest(POICategory category, bool includeEV,
                                                          CoordinateRegion region, std::stop_token) override
    {
        return respond(this, Call{QStringLiteral("poi"), category, includeEV, region, {}});
    }
    QCoro::Task<QList<FindResult>> searchPlaces(QString query, std::optional<CoordinateRegion> region,
                                                std::stop_token) override
    {
        return respond(this, Call{QStringLiteral("places"), POICategory::fuel, false, region, query});
    }
    QCoro::Task<QList<FindResult>> geocodeAddress(QString street, QString city, QString postcode,
                                                  QString country, std::stop_token) override
    {
        return respond(this, Call{QStringLiteral("address"), POICategory::fuel, false, std::nullopt,
                                  QStringList{street, city, postcode, country}.join(QLatin1Char('|'))});
    }

private:
    static QCoro::Task<QList<FindResult>> respond(FakeFindService *self, Call call)
    {
        self->calls.append(call);
        self->mostAtOnce = std::max(self->mostAtOnce, ++self->running);
        if (self->hold) {
            WakeLatch latch;
            self->held.append(latch);
            co_await latch;
        } else {
            // Answer on a later turn of the event loop, as a network would.
            WakeLatch latch;
            QTimer::singleShot(0, [latch] { latch.fire(true); });
            co_await latch;
        }
        --self->running;
        co_return self->answerFor ? self->answerFor(call) : self->answer;
    }
};

} // namespace fq::test
