// The geotag sheet through the real main window, off-screen: File > Geotag Your Photos… opens it,
// the folder dialog and the file manager are test hooks, and pictures go to $FQ_SCREENSHOT_DIR
// (else the temporary folder) to be looked at.
#include "geotag/ui/geotagsheet.h"

#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "app/geotagmodifier.h"
#include "app/mainwindow.h"
#include "geotagtesting_test.h"
#include "common/textcontrast.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "map/mapcanvas.h"
#include "settings/appearanceapply.h"
#include "state/appstate.h"
#include "state/commandbus.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <ctime>

namespace fq {
namespace {

// Runs the test under another local time zone.
class TimeZone
{
public:
    explicit TimeZone(const char *tz) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        ::tzset();
    }
    ~TimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

QString screenshotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

QDateTime sheetAt(const char *hms)
{
    return QDateTime(QDate(2024, 6, 1), QTime::fromString(QString::fromLatin1(hms), "HH:mm:ss"), Qt::UTC);
}

class GeotagSheetInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = QDir(dir.filePath("Alps 2024"));
        ASSERT_TRUE(QDir(dir.path()).mkdir("Alps 2024"));
        // The camera's clock ran on UTC+2: 14:03 on the camera is 12:03 UTC.
        ASSERT_FALSE(test::makePhoto(folder, "IMG_0412.jpg", "JPEG", "2024:06:01 14:03:00").isEmpty());
        ASSERT_FALSE(test::makePhoto(folder, "IMG_0415.jpg", "JPEG", "2024:06:01 14:07:30").isEmpty());
        ASSERT_FALSE(test::makePhoto(folder, "IMG_0420.jpg", "JPEG", "2024:06:01 18:00:00").isEmpty());

        ModelContext &context = library->mainContext();
        context.create<Track>("Zermatt loop");
        auto *ridge = context.create<Track>("Ridge walk");
        auto *segment = context.create<TrackSegment>(0);
        QList<TrackPointValue> points;
        for (int i = 0; i <= 10; ++i) {
            TrackPointValue point{46.0 + i * 0.001, 7.7 + i * 0.002, 2500.0 + i * 10, {}};
            point.setDateTime(sheetAt("12:00:00").addSecs(i * 60));
            points.append(point);
        }
        segment->setPoints(points);
        ridge->addSegment(segment);
        context.flushChanges();

        window.resize(1280, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    GeotagSheet *open()
    {
        window.commands()->action("Geotag Your Photos…")->trigger();
        GeotagSheet *sheet = modifier()->sheet();
        if (!sheet)
            return nullptr;
        sheet->hooks().chooseFolder = [this](QWidget *, std::function<void(const QString &)> chosen) {
            chosen(folder.absolutePath());
        };
        sheet->hooks().reveal = [this](const QString &path) { revealed.append(path); };
        return sheet;
    }

    GeotagModifier *modifier() const { return window.content()->findChild<GeotagModifier *>(); }
    AppState &state() const { return *window.content()->appState(); }

    template <class T> static T *child(const QWidget *sheet, const char *name)
    {
        return sheet->findChild<T *>(QString::fromLatin1(name));
    }
    static QString text(const QWidget *sheet, const char *name) { return child<QLabel>(sheet, name)->text(); }
    static bool actionsEnabled(const QWidget *sheet)
    {
        return child<QPushButton>(sheet, "showOnMap")->isEnabled() &&
               child<QPushButton>(sheet, "writeCopies")->isEnabled() &&
               child<QPushButton>(sheet, "writeOriginals")->isEnabled();
    }
    static bool actionsDisabled(const QWidget *sheet)
    {
        return !child<QPushButton>(sheet, "showOnMap")->isEnabled() &&
               !child<QPushButton>(sheet, "writeCopies")->isEnabled() &&
               !child<QPushButton>(sheet, "writeOriginals")->isEnabled();
    }

    void chooseFolderAndWait(GeotagSheet *sheet)
    {
        child<QPushButton>(sheet, "chooseFolder")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy(); }, 5000));
    }

    void chooseTrack(GeotagSheet *sheet, const QString &name)
    {
        auto *picker = child<QComboBox>(sheet, "trackPicker");
        const int index = picker->findText(name);
        ASSERT_GE(index, 0);
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    }

    static QPushButton *alertButton(QMessageBox *alert, const QString &text)
    {
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == text)
                return qobject_cast<QPushButton *>(button);
        }
        return nullptr;
    }

    // The window with the sheet drawn over it where it sits.
    QImage screenshot(GeotagSheet *sheet)
    {
        QImage shot = window.grab().toImage();
        if (sheet) {
            QPainter painter(&shot);
            painter.fillRect(shot.rect(), QColor(0, 0, 0, 60));
            const QPixmap pane = sheet->grab();
            painter.drawPixmap((shot.width() - pane.width()) / 2, 40, pane);
        }
        return shot;
    }

    TimeZone utcPlusTwo{"CEST-2"};
    QTemporaryDir dir;
    QDir folder;
    std::unique_ptr<ModelContainer> library = makeInMemoryLibraryContainer();
    MainWindow window{{}, library->mainContext()};
    QStringList revealed;
};

TEST_F(GeotagSheetInWindow, MatchesPhotosAndWritesCopies)
{
    GeotagSheet *sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_EQ(text(sheet, "folderLabel"), "No folder chosen");
    EXPECT_EQ(text(sheet, "offsetLabel"), "Camera clock: UTC+2.0 h");
    EXPECT_EQ(text(sheet, "emptyLabel"), "Choose a folder and a track.");
    auto *picker = child<QComboBox>(sheet, "trackPicker");
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "Choose a track");
    EXPECT_EQ(picker->itemText(1), "Ridge walk");
    EXPECT_EQ(picker->itemText(2), "Zermatt loop");

    // Photos without a track match nothing, and the list says so.
    chooseFolderAndWait(sheet);
    EXPECT_EQ(text(sheet, "folderLabel"), "Alps 2024: 3 photos with a capture time");
    EXPECT_TRUE(child<QLabel>(sheet, "emptyLabel")->isVisible());
    EXPECT_EQ(text(sheet, "emptyLabel"), "No photos match this track and time zone.");
    EXPECT_EQ(text(sheet, "countLabel"), "0 of 3 matched");
    EXPECT_TRUE(actionsDisabled(sheet));

    chooseTrack(sheet, "Ridge walk");
    EXPECT_EQ(text(sheet, "countLabel"), "2 of 3 matched");
    EXPECT_FALSE(child<QLabel>(sheet, "emptyLabel")->isVisible());
    EXPECT_TRUE(actionsEnabled(sheet));
    auto *list = child<QTreeWidget>(sheet, "matchList");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "IMG_0412.jpg");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "46.00300, 7.70600");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "IMG_0415.jpg");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "46.00750, 7.71500");

    const QString shot = screenshotPath("fernquarry-geotag-sheet.png");
    ASSERT_TRUE(screenshot(sheet).save(shot));
    std::printf("screenshot: %s\n", qPrintable(shot));

    // Another offset moves the photos off the track.
    child<QToolButton>(sheet, "offsetUp")->click();
    EXPECT_EQ(text(sheet, "countLabel"), "0 of 3 matched");
    EXPECT_EQ(text(sheet, "emptyLabel"), "No photos match this track and time zone.");
    child<QToolButton>(sheet, "offsetDown")->click();
    EXPECT_EQ(text(sheet, "countLabel"), "2 of 3 matched");

    // Cancel in the alert writes nothing.
    child<QPushButton>(sheet, "writeCopies")->click();
    QMessageBox *alert = sheet->confirmation();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Write geotagged copies?");
    EXPECT_EQ(alert->informativeText(), "2 copies with GPS are saved in a \"Geotagged\" folder next to the "
                                        "photos. The originals are not changed.");
    alertButton(alert, "Cancel")->click();
    QTest::qWait(20);
    EXPECT_EQ(sheet->confirmation(), nullptr);
    EXPECT_FALSE(folder.exists("Geotagged"));
    EXPECT_FALSE(child<QLabel>(sheet, "messageLabel")->isVisible());

    // One photo vanished since it was listed: the other is written and the lost one is named.
    ASSERT_TRUE(folder.remove("IMG_0415.jpg"));
    child<QPushButton>(sheet, "writeCopies")->click();
    ASSERT_NE(sheet->confirmation(), nullptr);
    alertButton(sheet->confirmation(), "Write Copies")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy() && !revealed.isEmpty(); }, 5000));
    EXPECT_EQ(text(sheet, "messageLabel"), "1 photos geotagged; could not write IMG_0415.jpg.");
    EXPECT_TRUE(child<QLabel>(sheet, "messageLabel")->isVisible());
    EXPECT_EQ(revealed, QStringList{folder.absoluteFilePath("Geotagged")});
    const QString copy = folder.absoluteFilePath("Geotagged/IMG_0412.jpg");
    EXPECT_EQ(photometadata::exifText(copy, "Exif.GPSInfo.GPSLatitudeRef"), "N");
    EXPECT_EQ(photometadata::exifNumber(copy, "Exif.GPSInfo.GPSAltitude"), 2530.0);
    EXPECT_EQ(photometadata::exifText(folder.absoluteFilePath("IMG_0412.jpg"), "Exif.GPSInfo.GPSLatitudeRef"),
              std::nullopt);
    EXPECT_TRUE(test::hiddenFiles(folder.absoluteFilePath("Geotagged")).isEmpty());
    const QString written = screenshotPath("fernquarry-geotag-sheet-written.png");
    ASSERT_TRUE(screenshot(sheet).save(written));
    std::printf("screenshot: %s\n", qPrintable(written));

    // Choosing the folder again clears the message and keeps the track and the offset.
    chooseFolderAndWait(sheet);
    EXPECT_FALSE(child<QLabel>(sheet, "messageLabel")->isVisible());
    EXPECT_EQ(text(sheet, "countLabel"), "1 of 2 matched");
}

// A phone's HEIC photos are written like the camera's JPEGs, the image left as it was; one cut
// short after it was listed keeps its bytes and is named.
TEST_F(GeotagSheetInWindow, HeicAndJpegPhotosAreBothWritten)
{
    const QString heic = test::copyPhoneHeic(folder, "IMG_0416.HEIC"); // 14:05:00 on the phone
    const QString cut = test::copyPhoneHeic(folder, "IMG_0417.heic");
    ASSERT_FALSE(heic.isEmpty());
    ASSERT_FALSE(cut.isEmpty());
    const QImage pixels = test::decodeHeic(heic);
    ASSERT_FALSE(pixels.isNull()) << "scripts/install-deps.sh installs libheif-examples (heif-convert)";
    GeotagSheet *sheet = open();
    ASSERT_NE(sheet, nullptr);
    chooseFolderAndWait(sheet);
    chooseTrack(sheet, "Ridge walk");
    auto *list = child<QTreeWidget>(sheet, "matchList");
    ASSERT_EQ(list->topLevelItemCount(), 4);
    const QStringList names{"IMG_0412.jpg", "IMG_0416.HEIC", "IMG_0417.heic", "IMG_0415.jpg"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(list->topLevelItem(row)->text(0), names[row]);
        EXPECT_EQ(list->topLevelItem(row)->text(1), "") << row;
    }
    EXPECT_EQ(list->topLevelItem(1)->text(2), "46.00500, 7.71000");
    EXPECT_EQ(text(sheet, "countLabel"), "4 of 5 matched");

    ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() - 40));
    const QByteArray cutBytes = test::readAll(cut);
    child<QPushButton>(sheet, "writeOriginals")->click();
    ASSERT_NE(sheet->confirmation(), nullptr);
    alertButton(sheet->confirmation(), "Write to Originals")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy() && sheet->model().message(); }, 20000));
    EXPECT_EQ(text(sheet, "messageLabel"), "3 photos geotagged; could not write IMG_0417.heic.");

    // 14:05 on a phone at UTC+2 is 12:05 UTC, halfway between two points of the track.
    const std::optional<photometadata::GPSFields> gps = photometadata::readGPS(heic);
    ASSERT_TRUE(gps.has_value());
    EXPECT_NEAR(gps->latitude, 46.005, 1e-9);
    EXPECT_NEAR(gps->longitude, 7.71, 1e-9);
    EXPECT_NEAR(gps->altitude.value_or(0), 2550, 1e-6);
    EXPECT_EQ(gps->utc, sheetAt("12:05:00"));
    const QMap<QString, double> exifTool = test::exifToolPosition(heic);
    EXPECT_NEAR(exifTool.value("GPS Latitude"), 46.005, 1e-9);
    EXPECT_NEAR(exifTool.value("GPS Longitude"), 7.71, 1e-9);
    EXPECT_NEAR(exifTool.value("GPS Altitude"), 2550, 1e-6);
    EXPECT_EQ(test::decodeHeic(heic), pixels);
    EXPECT_NEAR(photometadata::readGPS(folder.absoluteFilePath("IMG_0412.jpg"))->latitude, 46.003, 1e-9);
    EXPECT_EQ(test::readAll(cut), cutBytes);
    EXPECT_TRUE(test::hiddenFiles(folder.absolutePath()).isEmpty());

    sheet->resize(760, 560);
    QTest::qWait(20);
    const QString shot = screenshotPath("fernquarry-geotag-heic.png");
    ASSERT_TRUE(screenshot(sheet).save(shot));
    std::printf("screenshot: %s\n", qPrintable(shot));
}

// A HEIC photo made on Linux (libheif's heif-enc, its capture time set by exiftool) is listed and
// geotagged beside a camera's JPEG in one run, its picture left as it was.
TEST_F(GeotagSheetInWindow, HeicMadeOnLinuxIsListedAndWrittenBesideAJpeg)
{
    folder = QDir(dir.filePath("Phone"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Phone"));
    ASSERT_FALSE(test::makePhoto(folder, "IMG_0412.jpg", "JPEG", "2024:06:01 14:03:00").isEmpty());
    const QString heic = test::makeLibheifHeic(folder, "IMG_0416.heic", "2024:06:01 14:05:00");
    ASSERT_FALSE(heic.isEmpty())
        << "scripts/install-deps.sh installs libheif-examples and libimage-exiftool-perl";
    const QImage pixels = test::decodeHeic(heic);
    ASSERT_FALSE(pixels.isNull());

    GeotagSheet *sheet = open();
    ASSERT_NE(sheet, nullptr);
    chooseFolderAndWait(sheet);
    EXPECT_EQ(text(sheet, "folderLabel"), "Phone: 2 photos with a capture time");
    chooseTrack(sheet, "Ridge walk");
    auto *list = child<QTreeWidget>(sheet, "matchList");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "IMG_0416.heic");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "46.00500, 7.71000");
    // The secondary texts stay readable when the appearance changes under the open sheet.
    sheet->resize(760, 560);
    for (const AppAppearance look : {AppAppearance::light, AppAppearance::dark}) {
        applyAppAppearance(look);
        QTest::qWait(20);
        const QImage pane = sheet->grab().toImage();
        for (const char *name : {"folderLabel", "countLabel"}) {
            const QLabel *label = child<QLabel>(sheet, name);
            const QRect box(label->mapTo(sheet, QPoint(0, 0)), label->size());
            EXPECT_GE(test::sampleText(pane, box).ratio, 3.0) << name << " " << int(look);
        }
        const QString shot = screenshotPath(QStringLiteral("fernquarry-geotag-linux-heic-%1.png")
                                                .arg(look == AppAppearance::dark ? "dark" : "light"));
        ASSERT_TRUE(screenshot(sheet).save(shot));
        std::printf("screenshot: %s\n", qPrintable(shot));
    }
    applyAppAppearance(AppAppearance::light);

    child<QPushButton>(sheet, "writeOriginals")->click();
    ASSERT_NE(sheet->confirmation(), nullptr);
    alertButton(sheet->confirmation(), "Write to Originals")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy() && sheet->model().message(); }, 20000));
    EXPECT_EQ(text(sheet, "messageLabel"), "2 photos geotagged.");

    // 14:05 on a phone at UTC+2 is 12:05 UTC, halfway between two points of the track.
    const QMap<QString, double> written = test::exifToolPosition(heic);
    EXPECT_NEAR(written.value("GPS Latitude"), 46.005, 1e-9);
    EXPECT_NEAR(written.value("GPS Longitude"), 7.71, 1e-9);
    EXPECT_NEAR(written.value("GPS Altitude"), 2550, 1e-6);
    EXPECT_EQ(test::decodeHeic(heic), pixels);
    EXPECT_NEAR(test::exifToolPosition(folder.absoluteFilePath("IMG_0412.jpg")).value("GPS Latitude"), 46.003,
                1e-9);
    EXPECT_TRUE(test::hiddenFiles(folder.absolutePath()).isEmpty());
}

// The sheet's words keep one form for any number of photos: "1 photos", "1 original files".
TEST_F(GeotagSheetInWindow, WordsKeepOneFormForAnyCount)
{
    const struct
    {
        int photos;
        const char *folderText;
        const char *emptyText; // over the list before a track is chosen
        const char *originals;
        const char *copies;
        const char *written;
    } cases[] = {
        {0, "Trip 0: 0 photos with a capture time", "Choose a folder and a track.", "", "", ""},
        {1, "Trip 1: 1 photos with a capture time", "No photos match this track and time zone.",
         "GPS position is added to 1 original files. This cannot be undone.",
         "1 copies with GPS are saved in a \"Geotagged\" folder next to the photos. The originals are not "
         "changed.",
         "1 photos geotagged."},
        {2, "Trip 2: 2 photos with a capture time", "No photos match this track and time zone.",
         "GPS position is added to 2 original files. This cannot be undone.",
         "2 copies with GPS are saved in a \"Geotagged\" folder next to the photos. The originals are not "
         "changed.",
         "2 photos geotagged."},
    };
    const char *times[] = {"2024:06:01 14:03:00", "2024:06:01 14:07:30"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.photos);
        folder = QDir(dir.filePath(QStringLiteral("Trip %1").arg(c.photos)));
        ASSERT_TRUE(QDir().mkpath(folder.absolutePath()));
        for (int i = 0; i < c.photos; ++i)
            ASSERT_FALSE(
                test::makePhoto(folder, QStringLiteral("IMG_%1.jpg").arg(i), "JPEG", times[i]).isEmpty());
        GeotagSheet *sheet = open();
        ASSERT_NE(sheet, nullptr);
        chooseFolderAndWait(sheet);
        EXPECT_EQ(text(sheet, "folderLabel"), c.folderText);
        EXPECT_EQ(text(sheet, "emptyLabel"), c.emptyText);
        chooseTrack(sheet, "Ridge walk");
        EXPECT_EQ(text(sheet, "countLabel"), QStringLiteral("%1 of %1 matched").arg(c.photos));
        if (c.photos > 0) {
            for (const bool originals : {true, false}) {
                child<QPushButton>(sheet, originals ? "writeOriginals" : "writeCopies")->click();
                ASSERT_NE(sheet->confirmation(), nullptr);
                EXPECT_EQ(sheet->confirmation()->informativeText(), originals ? c.originals : c.copies);
                alertButton(sheet->confirmation(), "Cancel")->click();
                QTest::qWait(20);
            }
            child<QPushButton>(sheet, "writeCopies")->click();
            alertButton(sheet->confirmation(), "Write Copies")->click();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !sheet->model().isBusy() && sheet->model().message(); }, 5000));
            EXPECT_EQ(text(sheet, "messageLabel"), c.written);
        } else {
            EXPECT_EQ(text(sheet, "emptyLabel"), "Choose a folder and a track.");
            EXPECT_TRUE(actionsDisabled(sheet));
        }
        sheet->reject();
        QTest::qWait(20);
    }
}

// Without exiftool the HEIC row says so before anything is written, and the JPEGs are written.
TEST_F(GeotagSheetInWindow, WithoutExifToolHeicRowsSaySo)
{
    const QString heic = test::copyPhoneHeic(folder, "IMG_0416.HEIC");
    const QByteArray before = test::readAll(heic);
    test::NoProgramsOnPath noPrograms;
    GeotagSheet *sheet = open();
    ASSERT_NE(sheet, nullptr);
    chooseFolderAndWait(sheet);
    chooseTrack(sheet, "Ridge walk");
    auto *list = child<QTreeWidget>(sheet, "matchList");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    const QTreeWidgetItem *row = list->topLevelItem(1);
    EXPECT_EQ(row->text(0), "IMG_0416.HEIC");
    EXPECT_EQ(row->text(1), "Writing HEIC photos needs exiftool, which is not installed.");
    EXPECT_EQ(row->toolTip(0), "Writing HEIC photos needs exiftool, which is not installed.");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "");
    EXPECT_EQ(list->topLevelItem(2)->text(1), "");
    sheet->resize(760, 560);
    QTest::qWait(20);
    const QString shot = screenshotPath("fernquarry-geotag-heic-no-exiftool.png");
    ASSERT_TRUE(screenshot(sheet).save(shot));
    std::printf("screenshot: %s\n", qPrintable(shot));

    child<QPushButton>(sheet, "writeCopies")->click();
    ASSERT_NE(sheet->confirmation(), nullptr);
    alertButton(sheet->confirmation(), "Write Copies")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy() && !revealed.isEmpty(); }, 5000));
    EXPECT_EQ(text(sheet, "messageLabel"), "2 photos geotagged; could not write IMG_0416.HEIC.");
    EXPECT_EQ(QDir(folder.absoluteFilePath("Geotagged")).entryList(QDir::Files),
              QStringList({"IMG_0412.jpg", "IMG_0415.jpg"}));
    EXPECT_EQ(test::readAll(heic), before);
}

TEST_F(GeotagSheetInWindow, ShowOnMapPinsThePhotosAndCloses)
{
    GeotagSheet *sheet = open();
    ASSERT_NE(sheet, nullptr);
    chooseFolderAndWait(sheet);
    chooseTrack(sheet, "Ridge walk");
    child<QPushButton>(sheet, "showOnMap")->click();
    QTest::qWait(20);

    EXPECT_FALSE(modifier()->show());
    EXPECT_EQ(modifier()->sheet(), nullptr); // closed and gone
    const QList<FindResult> pins = state().findResults();
    ASSERT_EQ(pins.size(), 2);
    EXPECT_EQ(pins[0].name, "IMG_0412.jpg");
    EXPECT_EQ(pins[0].subtitle, "Photo");
    EXPECT_EQ(pins[0].symbol, "photo");
    EXPECT_NEAR(pins[0].latitude, 46.003, 1e-9);
    EXPECT_EQ(pins[1].name, "IMG_0415.jpg");
    ASSERT_TRUE(state().zoomToPlace().has_value());
    EXPECT_NEAR(state().zoomToPlace()->latitude, 46.003, 1e-9);
    EXPECT_NEAR(state().zoomToPlace()->longitude, 7.706, 1e-9);
    EXPECT_EQ(state().zoomToPlace()->span, 0.1);

    // The map goes there.
    MapCanvas *canvas = window.content()->defaultMapCanvas();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas->isAnimating(); }, 5000));
    EXPECT_NEAR(canvas->region().center.latitude, 46.003, 1e-3);
    EXPECT_NEAR(canvas->region().center.longitude, 7.706, 1e-3);
    canvas->grab();
    QTest::qWait(50);
    const QString shot = screenshotPath("fernquarry-geotag-pins.png");
    ASSERT_TRUE(screenshot(nullptr).save(shot));
    std::printf("screenshot: %s\n", qPrintable(shot));

    // Each opening starts afresh.
    GeotagSheet *again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(text(again, "folderLabel"), "No folder chosen");
}

TEST_F(GeotagSheetInWindow, WriteToOriginalsAsksFirstAndMakesNoCopiesFolder)
{
    GeotagSheet *sheet = open();
    ASSERT_NE(sheet, nullptr);
    chooseFolderAndWait(sheet);
    chooseTrack(sheet, "Ridge walk");
    child<QPushButton>(sheet, "writeOriginals")->click();
    QMessageBox *alert = sheet->confirmation();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Change the original photos?");
    EXPECT_EQ(alert->informativeText(), "GPS position is added to 2 original files. This cannot be undone.");
    EXPECT_EQ(alert->buttonRole(alertButton(alert, "Write to Originals")), QMessageBox::DestructiveRole);
    alertButton(alert, "Write to Originals")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy() && sheet->model().message(); }, 5000));

    EXPECT_EQ(text(sheet, "messageLabel"), "2 photos geotagged.");
    EXPECT_FALSE(folder.exists("Geotagged"));
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_EQ(photometadata::exifText(folder.absoluteFilePath("IMG_0415.jpg"), "Exif.GPSInfo.GPSLatitudeRef"),
              "N");
    EXPECT_EQ(photometadata::exifText(folder.absoluteFilePath("IMG_0420.jpg"), "Exif.GPSInfo.GPSLatitudeRef"),
              std::nullopt);
    EXPECT_TRUE(test::hiddenFiles(folder.absolutePath()).isEmpty());
}

// The command reaches every window; only one of them opens a sheet.
TEST_F(GeotagSheetInWindow, OneSheetWithTwoWindows)
{
    MainWindow second{{}, library->mainContext()};
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QApplication::setActiveWindow(&second);
    CommandBus::shared().post("FernquarryGeotagPhotos");
    auto *secondModifier = second.content()->findChild<GeotagModifier *>();
    EXPECT_EQ(int(modifier()->show()) + int(secondModifier->show()), 1);
    if (QApplication::activeWindow() == &second) {
        EXPECT_TRUE(secondModifier->show());
    }
    // Posting again while it is shown opens no second sheet.
    CommandBus::shared().post("FernquarryGeotagPhotos");
    EXPECT_EQ(window.findChildren<GeotagSheet *>().size() + second.findChildren<GeotagSheet *>().size(), 1);
}

TEST_F(GeotagSheetInWindow, EscapeClosesWithoutWriting)
{
    GeotagSheet *sheet = open();
    ASSERT_NE(sheet, nullptr);
    chooseFolderAndWait(sheet);
    chooseTrack(sheet, "Ridge walk");
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTest::qWait(20);
    EXPECT_FALSE(modifier()->show());
    EXPECT_FALSE(folder.exists("Geotagged"));
    EXPECT_TRUE(state().findResults().isEmpty());
}

TEST_F(GeotagSheetInWindow, OffsetStartsAtTheTimeZoneAndStopsAtItsBounds)
{
    TimeZone newfoundland("NST+03:30");
    GeotagSheet *sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(text(sheet, "offsetLabel"), "Camera clock: UTC\u22123.5 h");
    auto *down = child<QToolButton>(sheet, "offsetDown");
    auto *up = child<QToolButton>(sheet, "offsetUp");
    for (int i = 0; i < 40 && down->isEnabled(); ++i)
        down->click();
    EXPECT_FALSE(down->isEnabled());
    EXPECT_EQ(text(sheet, "offsetLabel"), "Camera clock: UTC\u221212.0 h");
    for (int i = 0; i < 80 && up->isEnabled(); ++i)
        up->click();
    EXPECT_FALSE(up->isEnabled());
    EXPECT_EQ(text(sheet, "offsetLabel"), "Camera clock: UTC+14.0 h");
}

} // namespace
} // namespace fq
