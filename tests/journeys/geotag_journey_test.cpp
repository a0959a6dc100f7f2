// Geotagging a photo from an imported track: the copy carries the GPS position, the original is
// left byte for byte as it was.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "geotag/ui/geotagsheet.h"
#include "platform/photometadata.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace fq;
using namespace fq::journey;

namespace {

// Drives the geotag sheet through its own widgets, from an imported track to a written copy, and
// judges the result by the files on disk. The photo is made by the test, so its capture time is
// known, and its bytes are kept as a baseline before the sheet opens. Folder, track and clock
// offset are set before the test waits for the write button, which has to become enabled first.
// The position in the copy is then compared with one worked out from two points of the track.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(Journey, GeotagAPhotoFromATrackIntoACopy)
{
    step("a track is imported and a photo taken during it is in a folder");
    ASSERT_TRUE(choose("File", "Import…"));
    ASSERT_TRUE(fillFileDialog(waitForFileDialog(), testData("journeys/outing.gpx")));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("Ridge walk").isValid(); }));
    const QString photos = QDir::homePath() + "/Pictures/Ridge";
    ASSERT_TRUE(QDir().mkpath(photos));
    const QString photo = photos + "/IMG_0001.jpg";
    {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(QColor(60, 130, 90));
        ASSERT_TRUE(image.save(photo, "JPEG"));
    }
    // Taken at 07:25 UTC by a camera set to UTC: half way along the walk.
    ASSERT_TRUE(photometadata::setExifText(photo, "Exif.Photo.DateTimeOriginal", "2026:06:01 07:25:00"));
    // Read after the capture time is set, so that edit belongs to the baseline and a later
    // difference can only come from the steps below.
    const QByteArray original = bytesOf(photo);

    step("File > Geotag Your Photos… opens the sheet, the folder is chosen in the file dialog");
    ASSERT_TRUE(choose("File", "Geotag Your Photos…"));
    GeotagSheet *sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        sheet = shownDialog<GeotagSheet>();
        return sheet != nullptr;
    })) << "no geotag sheet";
    QTest::mouseClick(sheet->findChild<QPushButton *>("chooseFolder"), Qt::LeftButton);
    QFileDialog *folderDialog = waitForFileDialog();
    ASSERT_NE(folderDialog, nullptr);
    ASSERT_TRUE(fillFileDialog(folderDialog, photos));

    step("the track is picked and the camera clock set to UTC");
    auto *tracks = sheet->findChild<QComboBox *>("trackPicker");
    ASSERT_NE(tracks, nullptr);
    ASSERT_TRUE(waitFor([&] { return tracks->findText("Ridge walk", Qt::MatchStartsWith) >= 0; }))
        << "the track is not offered";
    const int index = tracks->findText("Ridge walk", Qt::MatchStartsWith);
    tracks->setCurrentIndex(index);
    // Qt emits activated for a choice made by the user, not for setCurrentIndex, so the signal is
    // sent by hand for the slots that listen to it.
    Q_EMIT tracks->activated(index);
    auto *offset = sheet->findChild<QLabel *>("offsetLabel");
    // No starting offset is assumed: the label is read again before each click, and "UTC+" means
    // step down, anything else step up. The limit of 60 clicks ends the loop if "UTC+0.0" is never
    // reached, and the check below then prints the label.
    for (int i = 0; i < 60 && !offset->text().contains("UTC+0.0"); ++i) {
        const bool ahead = offset->text().contains("UTC+");
        QTest::mouseClick(sheet->findChild<QToolButton *>(ahead ? "offsetDown" : "offsetUp"), Qt::LeftButton);
    }
    EXPECT_TRUE(offset->text().contains("UTC+0.0")) << offset->text().toStdString();
    auto *writeCopies = sheet->findChild<QPushButton *>("writeCopies");
    ASSERT_TRUE(waitFor([&] { return writeCopies->isEnabled(); }))
        << "no photo matched: " << sheet->findChild<QLabel *>("countLabel")->text().toStdString() << " / "
        << sheet->findChild<QLabel *>("messageLabel")->text().toStdString() << " folder "
        << sheet->findChild<QLabel *>("folderLabel")->text().toStdString() << " empty "
        << sheet->findChild<QLabel *>("emptyLabel")->text().toStdString();

    step("Write to Copies… is confirmed and the copy is written");
    QTest::mouseClick(writeCopies, Qt::LeftButton);
    QMessageBox *confirm = nullptr;
    ASSERT_TRUE(waitFor([&] {
        confirm = sheet->findChild<QMessageBox *>("geotagConfirm");
        return confirm && confirm->isVisible();
    }));
    QPushButton *write = nullptr;
    for (QAbstractButton *b : confirm->buttons())
        if (b->text() == "Write Copies")
            write = qobject_cast<QPushButton *>(b);
    ASSERT_NE(write, nullptr);
    QTest::mouseClick(write, Qt::LeftButton);
    const QString copy = photos + "/Geotagged/IMG_0001.jpg";
    ASSERT_TRUE(waitFor([&] { return QFile::exists(copy); }, 10000)) << "no copy at " << copy.toStdString();
    // The copy can exist before the run has finished, so its metadata is read once the progress
    // dialog is gone from the sheet.
    ASSERT_TRUE(waitFor([&] { return !sheet->findChild<QProgressDialog *>("geotagProgress"); }, 10000));

    step("the copy carries the track's position at 07:25; the original is unchanged");
    EXPECT_EQ(bytesOf(photo), original);
    // EXIF stores latitude and longitude without a sign, so the hemisphere letters need their own
    // check.
    EXPECT_EQ(photometadata::exifText(copy, "Exif.GPSInfo.GPSLatitudeRef"), "N");
    EXPECT_EQ(photometadata::exifText(copy, "Exif.GPSInfo.GPSLongitudeRef"), "E");
    // 07:25 lies half way between the points at 07:20 (46.5540) and 07:30 (46.5560).
    const auto degrees = photometadata::exifNumber(copy, "Exif.GPSInfo.GPSLatitude", 0);
    const auto minutes = photometadata::exifNumber(copy, "Exif.GPSInfo.GPSLatitude", 1);
    const auto seconds = photometadata::exifNumber(copy, "Exif.GPSInfo.GPSLatitude", 2);
    ASSERT_TRUE(degrees && minutes && seconds);
    // 46.5550 is 46 degrees, 33 minutes and 18 seconds: 46 + 33/60 + 18/3600. The tolerance of
    // 0.0002 degrees is about 22 m, while each neighbouring point is 0.0010 away, so taking the
    // nearest point instead of interpolating would fail.
    EXPECT_NEAR(*degrees + *minutes / 60 + *seconds / 3600, 46.5550, 0.0002);
}
