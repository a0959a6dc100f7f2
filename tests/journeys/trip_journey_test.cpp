// Planning a trip with the new-trip wizard and printing its itinerary to a PDF.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "app/tripplannermodifier.h"
#include "map/mapchrome.h"
#include "library/modelcontext.h"
#include "library/trip.h"
#include "trips/newtripsheet.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace fq;
using namespace fq::journey;

namespace {

// The pages of a PDF as QPdfWriter writes it: one "/Type /Page" object each.
int pdfPageCount(const QByteArray &pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![s\\w])"));
    int count = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++count;
    return count;
}

} // namespace

TEST_F(Journey, PlanATripWithTheWizardAndPrintItsItinerary)
{
    auto *planner = content()->tripPlanner();
    ASSERT_NE(planner, nullptr);
    QStringList opened; // the desktop's PDF viewer is the edge
    planner->panels().openFile = [&](QString path) { opened << path; };

    step("Trip Planner > New Trip… opens the wizard");
    ASSERT_TRUE(choose("Trip Planner", "New Trip…"));
    NewTripSheet *sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        sheet = planner->newTripSheet();
        return sheet && sheet->isVisible();
    })) << "no wizard";
    auto *next = sheet->findChild<QPushButton *>("next");
    ASSERT_NE(next, nullptr);

    step("an activity, then start and end typed as coordinates");
    QComboBox *activity = sheet->findChild<QComboBox *>("activity");
    const int walking = activity->findText("Walking");
    if (walking >= 0)
        activity->setCurrentIndex(walking);
    QTest::mouseClick(next, Qt::LeftButton);
    auto *start = sheet->findChild<QLineEdit *>("startText");
    auto *end = sheet->findChild<QLineEdit *>("endText");
    QTest::keyClicks(start, "46.5400, 7.9600");
    QTest::keyClick(start, Qt::Key_Return);
    QTest::keyClicks(end, "46.9000, 8.4000");
    QTest::keyClick(end, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return next->isEnabled(); })) << "the places were not taken";

    step("days of two hours, then the trip is built");
    QTest::mouseClick(next, Qt::LeftButton);
    sheet->model().setHours(2);
    QTest::mouseClick(next, Qt::LeftButton);
    auto *create = sheet->findChild<QPushButton *>("create");
    ASSERT_TRUE(create && create->isVisible());
    QPointer<NewTripSheet> guard(sheet);
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return guard.isNull() || !guard->isVisible(); }, 8000)) << "the wizard stayed open";
    ASSERT_TRUE(state()->selectedTripID().has_value()) << "no trip was opened";
    auto *trip = static_cast<Trip *>(content()->modelContext().model(*state()->selectedTripID()));
    ASSERT_NE(trip, nullptr);
    std::printf("  trip: %s, %d hubs\n", qPrintable(trip->name()), int(trip->hubs().size()));
    EXPECT_EQ(trip->name(), "46.5400, 7.9600 to 46.9000, 8.4000");
    // Some 60 km on foot at two hours a day: several days, so hubs between them.
    EXPECT_GE(trip->hubs().size(), 2);
    step("the trip is shown: its line and overnight hubs on the map, its name in the inspector");
    ASSERT_TRUE(state()->tripDisplay().has_value());
    EXPECT_EQ(state()->tripDisplay()->hubs.size(), trip->hubs().size());
    EXPECT_TRUE(waitFor([&] {
        auto *card = content()->mapChrome()->emptyCard();
        return !card->isVisible();
    })) << "the empty-map card covers the trip";
    QTest::qWait(200);
    screenshot("6-trip");

    step("Trip Planner > Print Itinerary… saves a PDF with a page per day");
    ASSERT_TRUE(choose("Trip Planner", "Print Itinerary…"));
    QFileDialog *dialog = waitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    const QString path = homeRoot() + "/itinerary.pdf";
    ASSERT_TRUE(fillFileDialog(dialog, path));
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }, 15000)) << "the PDF was never opened";
    EXPECT_EQ(opened.first(), path);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    std::printf("  pages: %d\n", pdfPageCount(bytes));
    // Each overnight hub ends a day: one sheet per day.
    EXPECT_EQ(pdfPageCount(bytes), int(trip->hubs().size()) + 1);
}
