// Receiving device files into a private folder, and the small GPX and date helpers.

#include "common/fakemtpdevice.h"
#include "mtp/mtpreceive.h"
#include "testsupport/mtptesting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fq;

namespace {

// The session is built from fake, and members are initialised in declaration order, so fake must
// stay above it. Opening the session in the constructor lets each test start with transfers.
struct ReceiveRig
{
    std::shared_ptr<FakeMTPDevice> fake = std::make_shared<FakeMTPDevice>();
    MTPSession session{fake};
    QTemporaryDir dir;
    ReceiveRig() { session.openSession(); }
    // Puts a file on the device and returns the entry a listing would have produced at that
    // moment. Tests change the device afterwards to make the entry out of date.
    MTPFileEntry add(const QString &name, const QByteArray &bytes)
    {
        const quint32 h = fake->addFile("Garmin/GPX/" + name, bytes);
        return MTPFileEntry{0x10001, h, name, quint32(bytes.size()), "Garmin/GPX", std::nullopt};
    }
    QStringList files() const
    {
        // Hidden and system entries are included so that a leftover part file would show up
        // whatever its name. A folder that does not exist gives an empty list.
        return QDir(dir.path() + "/in").entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that could not be opened distinct from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace

TEST(MTPReceive, FinalNames)
{
    EXPECT_EQ(mtpLocalFileName("a/b:c.gpx"), "a_b_c.gpx");
    // A leading dot would make the received file hidden, so "file" is put in front; an empty name
    // becomes "file" alone.
    EXPECT_EQ(mtpLocalFileName(".hidden"), "file.hidden");
    EXPECT_EQ(mtpLocalFileName(""), "file");
    // The null is added as a QChar because inside a plain C string literal it would end the text.
    EXPECT_EQ(mtpLocalFileName(QString("a") + QChar(0) + "b.gpx"), "a_b.gpx");
    EXPECT_TRUE(mtpTemporaryFolder(42).endsWith("/Fernquarry-MTP/42"));
}

TEST(MTPReceive, ReceivesReplacesAndMakesAPrivateFolder)
{
    ReceiveRig rig;
    const MTPFileEntry entry = rig.add("a:b.gpx", "new bytes");
    QDir().mkpath(rig.dir.path() + "/in");
    // The older file sits under the cleaned name, a_b.gpx, not the device's a:b.gpx, so the
    // transfer has to replace it.
    QFile old(rig.dir.path() + "/in/a_b.gpx");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QList<quint64> progress;
    const QString path = receiveFile(rig.session, entry, rig.dir.path() + "/in",
                                     [&](quint64 done, quint64) { progress << done; });
    EXPECT_EQ(path, rig.dir.path() + "/in/a_b.gpx");
    EXPECT_EQ(readAll(path), "new bytes");
    // "new bytes" is 9 bytes long, so the last progress report must equal the full size.
    EXPECT_EQ(progress.last(), 9u);
    EXPECT_EQ(rig.files(), QStringList{"a_b.gpx"});

    // Neither level of this path exists yet. The mask keeps the permission bits only, and 0700
    // means that the folder made for the files is open to its owner alone.
    const QString fresh = rig.dir.path() + "/deep/er";
    receiveFile(rig.session, entry, fresh);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder that is a link is refused.
    ASSERT_EQ(::symlink(QFile::encodeName(rig.dir.path() + "/in").constData(),
                        QFile::encodeName(rig.dir.path() + "/link").constData()),
              0);
    EXPECT_EQ(errorOf([&] { receiveFile(rig.session, entry, rig.dir.path() + "/link"); })->kind(),
              MTPError::Kind::openFailed);
}

TEST(MTPReceive, SizesAndChangedObjects)
{
    ReceiveRig rig;
    MTPFileEntry entry = rig.add("a.gpx", "0123456789");

    // The device now reports 12 bytes while the entry still says 10 and 10 are sent. The message
    // shows that the check uses the size the device reports at transfer time.
    rig.fake->setReportedSize(entry.handle, 12);
    EXPECT_EQ(errorOf([&] { receiveFile(rig.session, entry, rig.dir.path() + "/in"); }),
              MTPError::protocolError("received 10 of 12 bytes"));
    EXPECT_TRUE(rig.files().isEmpty()); // no part file, no final file

    // In MTP this size value stands for an object too large for the 32-bit field, so it can't be
    // used as a length to check and the 10 bytes are accepted.
    rig.fake->setReportedSize(entry.handle, 0xFFFFFFFF);
    EXPECT_EQ(readAll(receiveFile(rig.session, entry, rig.dir.path() + "/in")), "0123456789");

    // The handle is still valid but its name no longer matches the entry. Handles alone don't
    // identify a file, so this gives the same error as the removed object below.
    rig.fake->renameObject(entry.handle, "b.gpx");
    EXPECT_EQ(errorOf([&] { receiveFile(rig.session, entry, rig.dir.path() + "/in"); }),
              MTPError::fileChanged());
    rig.fake->removeObject(entry.handle);
    EXPECT_EQ(errorOf([&] { receiveFile(rig.session, entry, rig.dir.path() + "/in"); }),
              MTPError::fileChanged());

    // Unplugged half-way: the part file goes.
    MTPFileEntry big = rig.add("big.gpx", QByteArray(2'000'000, 'b'));
    rig.fake->faultAt(FakeMTPDevice::Fault::unplug, 0x1009, 700'000);
    EXPECT_EQ(errorOf([&] { receiveFile(rig.session, big, rig.dir.path() + "/in2"); }),
              MTPError::disconnected());
    EXPECT_TRUE(QDir(rig.dir.path() + "/in2").entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(MTPReceive, PlantedLinksAreNotFollowed)
{
    ReceiveRig rig;
    const MTPFileEntry entry = rig.add("a.gpx", "device bytes");
    QDir().mkpath(rig.dir.path() + "/in");
    // Lies outside the receiving folder and is the target of the planted link. Its content at the
    // end shows whether the transfer wrote through the link.
    QFile victim(rig.dir.path() + "/victim");
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("precious");
    victim.close();
    // A link planted under the final name is replaced, not written through.
    ASSERT_EQ(::symlink(QFile::encodeName(victim.fileName()).constData(),
                        QFile::encodeName(rig.dir.path() + "/in/a.gpx").constData()),
              0);
    const QString path = receiveFile(rig.session, entry, rig.dir.path() + "/in");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(readAll(path), "device bytes");
    EXPECT_EQ(readAll(victim.fileName()), "precious");
}

TEST(MTPReceive, TrackStartTime)
{
    // A namespace prefix is accepted, and spaces and line breaks around the time are trimmed.
    EXPECT_EQ(trackStartTime("<gpx:trk><gpx:trkpt lat=\"1\"><gpx:time> 2024-05-01T06:30:00Z\n</gpx:time>"),
              QDateTime(QDate(2024, 5, 1), QTime(6, 30), Qt::UTC));
    EXPECT_EQ(trackStartTime("<trkpt><ele>1</ele><time>2024-05-01T06:30:00.250Z</time>"),
              QDateTime(QDate(2024, 5, 1), QTime(6, 30, 0, 250), Qt::UTC));
    // Bytes that are not valid UTF-8 ahead of the track point don't stop the search. The offset is
    // applied: 08:30 at +02:00 is 06:30 UTC.
    EXPECT_EQ(trackStartTime("\xff\xfe<trkpt><time>2024-05-01T08:30:00+02:00</time>"),
              QDateTime(QDate(2024, 5, 1), QTime(6, 30), Qt::UTC));
    // Only a time inside a track point counts. A waypoint's time is ignored, a time without a zone
    // is refused because its instant is unknown, and trkptx does not pass for trkpt.
    EXPECT_FALSE(trackStartTime("<wpt><time>2024-05-01T06:30:00Z</time></wpt>"));
    EXPECT_FALSE(trackStartTime("<trkpt lat=\"1\"></trkpt>"));
    EXPECT_FALSE(trackStartTime("<trkpt><time>2024-05-01T06:30:00</time>"));
    EXPECT_FALSE(trackStartTime("<trkptx><time>2024-05-01T06:30:00Z</time>"));
}

TEST(MTPReceive, DateTemplates)
{
    // Berlin is two hours ahead of UTC on 1 May, so 06:30 UTC becomes 08:30. The jj in the
    // template takes the hour style from the locale: 24-hour in German, 12-hour with AM in US
    // English.
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime when(QDate(2024, 5, 1), QTime(6, 30), Qt::UTC);
    EXPECT_EQ(formatDateFromTemplate("dMMMyyyy", when, "de_DE", berlin), "1. Mai 2024");
    EXPECT_EQ(formatDateFromTemplate("jjmm", when, "de_DE", berlin), "08:30");
    // U+202F is a narrow no-break space; an ordinary space in the expected text would not match.
    EXPECT_EQ(formatDateFromTemplate("jjmm", when, "en_US", berlin), QString("8:30") + QChar(0x202F) + "AM");
}
