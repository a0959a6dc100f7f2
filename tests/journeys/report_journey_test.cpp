// Sending a problem report to the (fake) report server: what arrives carries no service key, no
// home folder path and no user name.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "app/reportproblemmodifier.h"
#include "diagnostics/reportproblemmodel.h"
#include "diagnostics/ui/reportproblemsheet.h"
#include "library/librarylog.h"
#include "platform/applogfile.h"
#include "preferences/apikeyfile.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <zlib.h>

using namespace fq;
using namespace fq::journey;

namespace {

QByteArray gunzip(const QByteArray &data)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return {};
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END ? out : QByteArray();
}

} // namespace

TEST_F(Journey, SendAProblemReportThatCarriesNoKeyHomeOrUserName)
{
    const QString key = QStringLiteral("mtk-Secret-7f3a9c2e41");
    const QString userHome = QDir::homePath();
    ASSERT_TRUE(userHome.endsWith("/hikerjo"));

    step("the user has a MapTiler key and imported a file from their home folder");
    ASSERT_TRUE(APIKeyFile::shared().setKey(APIKeyKind::mapTiler, key));
    const QString file = userHome + "/Documents/outing.gpx";
    ASSERT_TRUE(QFile::copy(testData("journeys/outing.gpx"), file));
    ASSERT_TRUE(choose("File", "Import…"));
    ASSERT_TRUE(fillFileDialog(waitForFileDialog(), file));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("Ridge walk").isValid(); }));
    // Something in the log names the home folder and the key, as a careless message might.
    qCWarning(lcLibrary, "Journey note: opened %s with key %s", qPrintable(file), qPrintable(key));
    ASSERT_TRUE(QFile::exists(AppLogFile::installedPath())) << "the application log was not written";

    step("Help > Report a Problem… opens the sheet, which gathers the logs");
    ASSERT_TRUE(choose("Help", "Report a Problem…"));
    auto *modifier = content()->findChild<ReportProblemModifier *>();
    ASSERT_NE(modifier, nullptr);
    ReportProblemDialog *sheet = modifier->dialog();
    ASSERT_NE(sheet, nullptr) << "no report sheet";
    ASSERT_TRUE(waitFor([&] { return !modifier->model()->gathering(); }, 10000)) << "the logs were never gathered";

    step("the user describes the problem and previews it");
    auto *message = sheet->findChild<QPlainTextEdit *>("message");
    auto *email = sheet->findChild<QLineEdit *>("email");
    ASSERT_TRUE(message && email);
    QTest::keyClicks(message, "The track I imported shows no climb.");
    QTest::keyClicks(email, "hiker@example.org");
    QTest::mouseClick(sheet->findChild<QPushButton *>("previewButton"), Qt::LeftButton);
    ASSERT_EQ(sheet->sheet()->screen(), ReportProblemSheet::Screen::preview);
    const QString preview = sheet->findChild<QPlainTextEdit *>("previewText")->toPlainText();
    EXPECT_FALSE(preview.contains(key));
    EXPECT_FALSE(preview.contains(userHome));

    step("Send reaches the report server and the sheet says it was sent");
    QTest::mouseClick(sheet->findChild<QPushButton *>("sendButton"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return sheet->sheet()->screen() != ReportProblemSheet::Screen::preview; }, 10000));
    ASSERT_EQ(sheet->sheet()->screen(), ReportProblemSheet::Screen::sent)
        << sheet->findChild<QLabel *>("reason")->text().toStdString();
    EXPECT_TRUE(sheet->findChild<QLabel *>("sentLine")->text().contains("FQ-7K2M9Q"));

    step("the body that arrived holds the message but no key, home folder or user name");
    const auto received = servers.requestsTo("/report/v1/report");
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].method, "POST");
    const QByteArray body = gunzip(received[0].body);
    ASSERT_FALSE(body.isEmpty()) << "the body is not gzip";
    EXPECT_TRUE(body.contains("The track I imported shows no climb."));
    // The log the report was made from did hold all three, so the check means something.
    QFile log(AppLogFile::installedPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << AppLogFile::installedPath().toStdString();
    const QByteArray logText = log.readAll();
    EXPECT_TRUE(logText.contains(key.toUtf8()) && logText.contains(userHome.toUtf8()));
    EXPECT_FALSE(body.contains(key.toUtf8())) << "the key went out";
    EXPECT_FALSE(body.contains(userHome.toUtf8())) << "the home folder went out";
    EXPECT_FALSE(body.contains("hikerjo")) << "the user name went out";
}
