#include "app/singleinstance.h"

#include <QSignalSpy>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

using namespace fq;

TEST(SingleInstance, SecondLaunchAsksTheFirstToComeForward)
{
    const QString name = "fq-test-" + QUuid::createUuid().toString(QUuid::Id128);
    SingleInstance second(name);
    EXPECT_FALSE(second.handOffToRunningInstance(200)); // nobody runs yet

    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    QSignalSpy activated(&first, &SingleInstance::activationRequested);
    // The second launch blocks while it waits, so it runs on another thread here.
    QFuture<bool> handedOff =
        QtConcurrent::run([name] { return SingleInstance(name).handOffToRunningInstance(); });
    while (!handedOff.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(handedOff.result());
    EXPECT_EQ(activated.count(), 1);
}
