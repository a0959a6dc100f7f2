#include "trips/tripsheetview.h"

#include "testsupport/pdftools.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

TripSheet sheetWithStops(const QString &title, int stops)
{
    TripSheet sheet;
    sheet.title = title;
    sheet.distanceMeters = 42195;
    sheet.durationSeconds = 5400;
    for (int i = 1; i <= stops; ++i)
        sheet.stops.append({i, QStringLiteral("Place %1").arg(i), i * 1500.0, false});
    return sheet;
}

std::optional<QImage> mapPicture()
{
    QImage image(1046, 600, QImage::Format_RGB32);
    image.fill(QColor(0x9F, 0xC6, 0x8A));
    return image;
}

#define REQUIRE_PDF_TOOLS()                                                                                  \
    if (!havePdfTools())                                                                                     \
    GTEST_SKIP() << "poppler-utils is not installed"

} // namespace

TEST(ProfileShape, PointsAsValues)
{
    const QRectF box(10, 20, 100, 50);
    // One sample has no width to span; a last distance of zero or less gives nothing.
    EXPECT_TRUE(profilePoints({{0, 100}}, box).isEmpty());
    EXPECT_TRUE(profilePoints({{0, 100}, {0, 200}}, box).isEmpty());
    EXPECT_TRUE(profilePoints({{0, 100}, {-5, 200}}, box).isEmpty());
    EXPECT_TRUE(profilePoints({}, box).isEmpty());
    // Two samples go from edge to edge, lowest at the bottom, highest at the top.
    EXPECT_EQ(profilePoints({{0, 100}, {1000, 200}}, box), (QPolygonF{{10, 70}, {110, 20}}));
    // A flat line lies on the bottom edge; a profile that starts later begins inside the box.
    EXPECT_EQ(profilePoints({{500, 300}, {1000, 300}}, box), (QPolygonF{{60, 70}, {110, 70}}));
    // Less than a metre of difference keeps to the lower part of the box.
    EXPECT_EQ(profilePoints({{0, 10}, {100, 10.5}}, box), (QPolygonF{{10, 70}, {110, 45}}));
    EXPECT_EQ(profilePath({{0, 100}, {1000, 200}}, box).elementCount(), 2);
}

TEST(TripSheetPDF, TwoSheetsGiveTwoA4PagesInOrder)
{
    REQUIRE_PDF_TOOLS();
    const auto pdf = renderTripSheetsPDF({{sheetWithStops("Alps – Day 1", 2), mapPicture()},
                                          {sheetWithStops("Alps – Day 2", 2), std::nullopt}},
                                         MeasurementSystem::metric);
    ASSERT_TRUE(pdf.has_value());
    const QString info = pdfInfo(*pdf);
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains("595 x 842 pts")) << info.toStdString();
    EXPECT_TRUE(pdfText(*pdf, 2, 2).contains("Alps – Day 2"));
    EXPECT_FALSE(pdfText(*pdf, 2, 2).contains("Alps – Day 1"));
    // The map keeps its full resolution in the file.
    EXPECT_TRUE(pdf->contains("/Width 1046"));
}

TEST(TripSheetPDF, PageContent)
{
    REQUIRE_PDF_TOOLS();
    // 30 stops without map or profile: 24 rows.
    TripSheet many = sheetWithStops("Many stops", 30);
    const QString text = pdfText(*renderTripSheetsPDF({{many, std::nullopt}}, MeasurementSystem::metric));
    EXPECT_TRUE(text.contains(QRegularExpression("(^|\\n)\\s*24\\.\\s"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QRegularExpression("(^|\\n)\\s*25\\.\\s")));
    EXPECT_TRUE(text.contains("Place 24"));
    EXPECT_TRUE(text.contains("Made with Fernquarry"));
    EXPECT_TRUE(text.contains("Stops"));
    // Totals: missing climb and descent read as a dash; the time as the planner writes it.
    EXPECT_EQ(text.count("—"), 2);
    EXPECT_TRUE(text.contains("1 h 30 min"));
    EXPECT_TRUE(text.contains("42.2 km"));
    EXPECT_FALSE(text.contains("Elevation"));

    // Imperial: miles for the distance and stops, feet for climb and descent; a profile.
    TripSheet imperial = sheetWithStops("Imperial", 3);
    imperial.ascentMeters = 1200;
    imperial.descentMeters = 800;
    imperial.profile = {{0, 500}, {20000, 1100}, {42195, 700}};
    const QString imperialText =
        pdfText(*renderTripSheetsPDF({{imperial, std::nullopt}}, MeasurementSystem::imperial));
    EXPECT_TRUE(imperialText.contains(" mi")) << imperialText.toStdString();
    EXPECT_TRUE(imperialText.contains(" ft"));
    EXPECT_FALSE(imperialText.contains(" km"));
    EXPECT_TRUE(imperialText.contains("Elevation"));

    // No stops: the heading stays; one profile sample: no profile.
    TripSheet bare = sheetWithStops("Bare", 0);
    bare.profile = {{0, 500}};
    const QString bareText = pdfText(*renderTripSheetsPDF({{bare, std::nullopt}}, MeasurementSystem::metric));
    EXPECT_TRUE(bareText.contains("Stops"));
    EXPECT_FALSE(bareText.contains("Elevation"));
}

TEST(TripSheetPDF, LongNamesWrapInsideTheirColumn)
{
    TripSheet sheet = sheetWithStops(QString(60, QChar('W')), 1);
    sheet.stops[0].name = QString("Lengthy ").repeated(12).trimmed();
    sheet.stops[0].distanceMeters = 123456;
    const QImage page = TripSheetView(sheet, std::nullopt, MeasurementSystem::metric).toImage();
    // Nothing is drawn into the right margin: the title and the stop's name wrapped.
    const int marginLeft = int(TripSheetView::pageWidth - TripSheetView::margin) + 1;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = marginLeft; x < page.width(); ++x)
            ASSERT_EQ(page.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    }
    const QString text = pdfText(*renderTripSheetsPDF({{sheet, std::nullopt}}, MeasurementSystem::metric));
    if (havePdfTools()) {
        // The distance keeps its own column: no line holds a name word after it.
        for (const QString &line : text.split('\n')) {
            if (line.contains("123.5 km")) {
                EXPECT_FALSE(line.section("123.5 km", 1).contains("Lengthy")) << line.toStdString();
            }
        }
    }
}

TEST(TripSheetPDF, NoSheetsGiveADocumentWithAnEmptyPageTree)
{
    const auto pdf = renderTripSheetsPDF({}, MeasurementSystem::metric);
    ASSERT_TRUE(pdf.has_value());
    EXPECT_TRUE(pdf->startsWith("%PDF-"));
    EXPECT_TRUE(pdf->contains("/Type /Pages /Kids [] /Count 0"));
    // The cross-reference table points at the objects.
    const qsizetype xref = pdf->indexOf("xref\n");
    EXPECT_TRUE(pdf->contains(QByteArray("startxref\n" + QByteArray::number(xref) + "\n")));
    const qsizetype catalog = pdf->indexOf("1 0 obj");
    EXPECT_TRUE(pdf->contains(QByteArray(QByteArray::number(catalog).rightJustified(10, '0') + " 00000 n")));
}

TEST(TripSheetPDF, OnePageWriterAppendsToTheBuffer)
{
    REQUIRE_PDF_TOOLS();
    QByteArray buffer;
    const TripSheetView view(sheetWithStops("Route sheet", 3), mapPicture(), MeasurementSystem::metric);
    renderPDFPage([&](QPainter &painter) { view.paint(painter); }, buffer, 595, 842);
    ASSERT_FALSE(buffer.isEmpty());
    EXPECT_TRUE(pdfInfo(buffer).contains(QRegularExpression("Pages:\\s+1\\n")));
    EXPECT_TRUE(pdfText(buffer).contains("Route sheet"));
}
