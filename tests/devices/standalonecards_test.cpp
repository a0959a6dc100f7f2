// Which memory cards stand alone, with a scripted USB-key lookup: the owner rules, and a run that
// ends after a newer one changes nothing.

#include "devices/standalonecards.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>

using namespace fq;

namespace {

GarminDevice deviceAt(const QString &mountPath)
{
    GarminDevice device;
    device.id = QUuid::createUuid();
    device.mountPath = mountPath;
    device.modelName = mountPath;
    return device;
}

} // namespace

TEST(StandaloneCards, OwnerRules)
{
    const QHash<QString, QString> keys{{"/media/GARMIN", "usb-1"}, {"/media/CARD", "usb-1"},
                                       {"/media/READER", "usb-9"}, {"/media/OTHER", "usb-2"},
                                       {"/media/TWIN", "usb-2"},   {"/media/TWINCARD", "usb-2"}};
    const auto lookup = [&keys](const QString &root) -> std::optional<QString> {
        return keys.contains(root) ? std::optional<QString>(keys.value(root)) : std::nullopt;
    };
    struct Case
    {
        const char *what;
        QStringList devices;
        QStringList cards;
        QStringList standalone;
    };
    const Case cases[] = {
        {"a card inside its device", {"/media/GARMIN"}, {"/media/CARD"}, {}},
        {"a card in the computer's reader", {"/media/GARMIN"}, {"/media/READER"}, {"/media/READER"}},
        {"a card without devices", {}, {"/media/CARD"}, {"/media/CARD"}},
        {"two devices with the card's key",
         {"/media/OTHER", "/media/TWIN"},
         {"/media/TWINCARD"},
         {"/media/TWINCARD"}},
        {"order of the cards kept",
         {"/media/GARMIN"},
         {"/media/READER", "/media/CARD", "/media/X"},
         {"/media/READER", "/media/X"}},
    };
    for (const Case &c : cases) {
        QList<QPair<QUuid, QString>> devices;
        for (const QString &path : c.devices)
            devices.append({QUuid::createUuid(), path});
        EXPECT_EQ(StandaloneCardFinder::findStandalone(devices, c.cards, lookup), c.standalone) << c.what;
    }
}

TEST(StandaloneCards, AStaleRunThatEndsLateChangesNothing)
{
    // The stale run holds one worker while the newer run needs another.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(4, QThreadPool::globalInstance()->maxThreadCount()));
    QSemaphore firstStarted;
    QSemaphore releaseFirst;
    std::atomic<int> calls = 0;
    // The first run's lookup waits until the second run has ended.
    const auto lookup = [&](const QString &root) -> std::optional<QString> {
        if (root == u"/media/CARD" && calls.fetch_add(1) == 0) {
            firstStarted.release();
            releaseFirst.acquire();
        }
        return root == u"/media/GARMIN" || root == u"/media/CARD" ? std::optional<QString>("usb-1")
                                                                  : std::nullopt;
    };
    StandaloneCardFinder finder(lookup);
    QSignalSpy finished(&finder, &StandaloneCardFinder::runFinished);

    // First run: no device, so the card would stand alone.
    finder.update({}, {"/media/CARD"});
    EXPECT_EQ(finder.generation(), 1u);
    // Only once its lookup is under way may the newer run start, or the newer run could be the one held.
    ASSERT_TRUE(firstStarted.tryAcquire(1, 5000));
    // The device comes in: the newer run says the card is the device's.
    const GarminDevice garmin = deviceAt("/media/GARMIN");
    finder.update({garmin}, {"/media/CARD"});
    EXPECT_EQ(finder.generation(), 2u);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.last().at(0).toULongLong(), 2u);
    EXPECT_TRUE(finder.standalone().isEmpty());

    // The stale first run ends now: its answer is dropped.
    releaseFirst.release();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.last().at(0).toULongLong(), 1u);
    EXPECT_TRUE(finder.standalone().isEmpty());

    // The same key again starts no run.
    finder.update({garmin}, {"/media/CARD"});
    EXPECT_EQ(finder.generation(), 2u);
}
