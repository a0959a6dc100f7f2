// UDisks2's Filesystem property maps, as the signals deliver them, turned into volume notices.

#include "platform/udisks.h"
#include "platform/volumenotices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Packs paths the way the MountPoints property carries them, as a list of byte arrays inside a
// QVariant. No closing NUL is added here; the last test covers that.
QVariant mountPointsValue(const QJsonArray &paths)
{
    QList<QByteArray> bytes;
    for (const QJsonValue &path : paths)
        bytes << path.toString().toUtf8();
    return QVariant::fromValue(bytes);
}

QStringList texts(const QJsonArray &array)
{
    QStringList list;
    for (const QJsonValue &value : array)
        list << value.toString();
    return list;
}

} // namespace

TEST(UDisksNotices, PropertyMapsBecomeNotices)
{
    QFile file(qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/devices/udisks-changes.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray steps = QJsonDocument::fromJson(file.readAll()).object().value("steps").toArray();
    // A fixed count makes a fixture that failed to parse, or lost steps, fail here instead of
    // passing with an empty loop.
    ASSERT_EQ(steps.size(), 7);
    // One tracker lives through all steps, because each expected change is the difference from the
    // state the earlier steps left. The order of steps in the fixture therefore matters.
    UDisksMountTracker tracker;
    for (const QJsonValue &value : steps) {
        const QJsonObject step = value.toObject();
        SCOPED_TRACE(QJsonDocument(step).toJson(QJsonDocument::Compact).toStdString());
        const QString path = step.value("path").toString();
        // A removal needs just the object path. Any other signal goes through update, where an
        // absent MountPoints entry turns into an empty list.
        const VolumeListChange change =
            step.value("signal").toString() == u"InterfacesRemoved"
                ? tracker.remove(path)
                : tracker.update(
                      path, udisks::decodeMountPoints(mountPointsValue(step.value("MountPoints").toArray())));
        EXPECT_EQ(change.mounted, texts(step.value("mounted").toArray()));
        EXPECT_EQ(change.unmounted, texts(step.value("unmounted").toArray()));
    }
    EXPECT_TRUE(tracker.mountPoints("/org/freedesktop/UDisks2/block_devices/sdb1").isEmpty());
}

TEST(UDisksNotices, MountPointsLoseTheirNulAndEmptyOnes)
{
    // The lengths are explicit because a plain C string would end before the NUL: "/media/a b" has
    // 10 characters, 11 with it. The second entry is nothing but a NUL and must vanish, while the
    // third has none and stays whole.
    const QList<QByteArray> raw{QByteArray("/media/a b\0", 11), QByteArray("\0", 1), QByteArray("/m/x")};
    EXPECT_EQ(udisks::decodeMountPoints(QVariant::fromValue(raw)), (QStringList{"/media/a b", "/m/x"}));
    EXPECT_TRUE(udisks::decodeMountPoints(QVariant()).isEmpty());
}
