// The report model with a fake transport: validation, suggestions, gathering, sending once.
#include "diagnostics/reportproblemmodel.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "diagnostics/testsupport/printers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace fq;

namespace {

// Stands in for the network. It notes each report and key in call order, then returns whatever
// answer holds at that moment, so a test can change the outcome between sends. It awaits nothing.
class FakeTransport : public ReportTransport
{
public:
    ReportSendOutcome answer = ReportSendOutcome::sent(QStringLiteral("FQ-ABC123"));
    QList<ProblemReport> sent;
    QList<QUuid> keys;

    // The unnamed last argument is the folder for unsent reports. It is ignored here, so no file
    // is written even when the answer names one.
    QCoro::Task<ReportSendOutcome> send(ProblemReport report, QUuid key, QString) override
    {
        sent << report;
        keys << key;
        co_return answer;
    }
};

// Both recording lists are optional, and a null pointer means the call is dropped. The lambdas
// keep the raw pointers, so lists that are passed in must outlive the model using these services.
ReportProblemServices fakeServices(const std::shared_ptr<FakeTransport> &transport,
                                   QStringList *revealed = nullptr, QList<QUrl> *opened = nullptr)
{
    ReportProblemServices services;
    services.appVersion = QStringLiteral("1.2");
    services.appBuild = QStringLiteral("45");
    services.homePath = QStringLiteral("/home/alice");
    // With no file at this path, the gathered app log becomes the fixed "no entries" sentence and
    // doesn't depend on the machine.
    services.appLogPath = QStringLiteral("/nonexistent/fernquarry.log");
    services.transport = transport;
    services.revealFile = [revealed](const QString &path) {
        if (revealed)
            *revealed << path;
    };
    services.openURL = [opened](const QUrl &url) {
        if (opened)
            *opened << url;
    };
    return services;
}

} // namespace

TEST(ReportProblemModel, ValidationTable)
{
    auto transport = std::make_shared<FakeTransport>();
    ReportProblemModel model(std::nullopt, {}, QStringLiteral("/tmp"), fakeServices(transport));
    // A message of nothing but white space counts as missing. An email is trimmed before it is
    // checked, and one that is blank after trimming is allowed and simply left out.
    const struct
    {
        const char *text;
        const char *email;
        std::optional<ProblemReportError> error;
    } cases[] = {
        {" \n\t ", "a@b.de", ProblemReportError::missingText},
        {"x", " a@b.de ", std::nullopt},
        {"x", "", std::nullopt},
        {"x", "   ", std::nullopt},
        {"x", "a@bde", ProblemReportError::invalidEmail},
        {"x", "a b@c.de", ProblemReportError::invalidEmail},
        {"x", "a@@c.de", ProblemReportError::invalidEmail},
        {"x", "@c.de", ProblemReportError::invalidEmail},
        {"", "bad", ProblemReportError::missingText}, // the message is checked first
    };
    // One model serves all the rows, so both fields are set every time; otherwise a row would
    // inherit the previous row's value.
    for (const auto &c : cases) {
        model.setText(QString::fromUtf8(c.text));
        model.setEmail(QString::fromUtf8(c.email));
        const auto built = model.buildReport();
        if (c.error) {
            // An ASSERT, because std::get throws when the variant holds the other type.
            ASSERT_TRUE(std::holds_alternative<ProblemReportError>(built)) << c.text << "|" << c.email;
            EXPECT_EQ(std::get<ProblemReportError>(built), *c.error);
        } else {
            ASSERT_TRUE(std::holds_alternative<ProblemReport>(built)) << c.email;
            const auto &report = std::get<ProblemReport>(built);
            EXPECT_EQ(report.email, QString::fromUtf8(c.email).trimmed().isEmpty()
                                        ? std::nullopt
                                        : std::optional(QString::fromUtf8(c.email).trimmed()));
        }
    }
    model.setText(QString());
    // A refused preview leaves an error to show and no preview. The successful attempt below has
    // to clear that error again.
    EXPECT_FALSE(model.preparePreview());
    EXPECT_EQ(model.validationError(), QStringLiteral("Please describe what happened."));
    EXPECT_FALSE(model.preview());
    model.setText(QStringLiteral("It broke"));
    model.setEmail(QString());
    EXPECT_TRUE(model.preparePreview());
    EXPECT_FALSE(model.validationError());
    ASSERT_TRUE(model.preview());
    EXPECT_EQ(model.preview()->text, QStringLiteral("It broke"));
}

TEST(ReportProblemModel, SuggestionStartsReadyWithoutLogs)
{
    auto transport = std::make_shared<FakeTransport>();
    // make() returns a bare pointer that the caller owns, so it goes straight into a unique_ptr.
    std::unique_ptr<ReportProblemModel> model(
        ReportProblemModel::make(ReportContext::featureRequest(), {}, fakeServices(transport)));
    EXPECT_TRUE(model->isSuggestion());
    EXPECT_FALSE(model->gathering());
    EXPECT_FALSE(model->includeDeviceLog());
    EXPECT_FALSE(model->includeAppLog());
    EXPECT_FALSE(model->deviceLog());
    EXPECT_TRUE(model->system().deviceModels.isEmpty());

    // Changing only the message is enough to turn the context into an ordinary report.
    ReportContext other = ReportContext::featureRequest();
    other.message = QStringLiteral("Something else");
    ReportProblemModel notSuggestion(other, {}, QStringLiteral("/tmp"), fakeServices(transport));
    EXPECT_FALSE(notSuggestion.isSuggestion());
}

TEST(ReportProblemModel, GathersRedactsAndSendsThePreviewOnce)
{
    auto transport = std::make_shared<FakeTransport>();
    ReportDeviceSources sources;
    GarminDevice drive;
    drive.id = QUuid::createUuid();
    drive.modelName = QStringLiteral("eTrex 32x");
    sources.connectedDevices = {drive};
    sources.mtpModelNames = {QStringLiteral("fenix 7")};
    // The second line carries both a home path and a file name, which the preview check further
    // down expects to find hidden.
    sources.launchLines = {QStringLiteral("This launch:"), QStringLiteral("  opened /home/alice/Ride.gpx")};
    ReportProblemServices services = fakeServices(transport);
    // Replaces the scan of mounted drives. value(0) returns a default device for an empty list
    // where at(0) would assert, and the model name it copies shows that the connected devices
    // reach the collector.
    services.collectVolumes = [](const QList<GarminDevice> &devices) {
        DriveReportVolume volume;
        volume.isGarmin = true;
        volume.name = QStringLiteral("GARMIN");
        volume.model = devices.value(0).modelName;
        return MountedDriveVolumes{{volume}, {}};
    };
    std::unique_ptr<ReportProblemModel> model(ReportProblemModel::make(std::nullopt, sources, services));
    EXPECT_EQ(model->system().deviceModels,
              (QStringList{QStringLiteral("eTrex 32x"), QStringLiteral("fenix 7")}));
    // Gathering is already under way when make() returns, but its result is delivered through the
    // event loop. The spy can therefore be attached afterwards, since the loop first runs in
    // wait().
    EXPECT_TRUE(model->gathering());
    QSignalSpy gathered(model.get(), &ReportProblemModel::gatheringChanged);
    ASSERT_TRUE(gathered.wait(5000));
    EXPECT_FALSE(model->gathering());
    ASSERT_TRUE(model->deviceLog());
    EXPECT_TRUE(model->deviceLog()->startsWith(QStringLiteral("Fernquarry device log\n")));
    EXPECT_TRUE(model->deviceLog()->contains(QStringLiteral("\n== App launch ==\nThis launch:\n")));
    EXPECT_TRUE(model->deviceLog()->endsWith(QStringLiteral("Model: eTrex 32x\n")));
    EXPECT_EQ(model->appLog(), QStringLiteral("(No Fernquarry log entries since the app started.)"));

    model->setText(QStringLiteral("  Lost my track  "));
    // waitFor() runs the event loop until the coroutine has finished, so the checks after it see
    // the final state.
    QCoro::waitFor(model->send()); // no preview: nothing happens
    EXPECT_TRUE(transport->sent.isEmpty());
    ASSERT_TRUE(model->preparePreview());
    EXPECT_TRUE(model->preview()->deviceLog->contains(QStringLiteral("opened ~/<file>.gpx")));
    // The preview is a snapshot. This edit must not reach the report, which keeps the trimmed text
    // from before.
    model->setText(QStringLiteral("changed after the preview"));
    QCoro::waitFor(model->send());
    // A second send after success must not reach the transport, so the count below stays at one.
    QCoro::waitFor(model->send());
    ASSERT_EQ(transport->sent.size(), 1);
    EXPECT_EQ(transport->sent.first(), *model->preview()); // exactly what was previewed
    EXPECT_EQ(transport->sent.first().text, QStringLiteral("Lost my track"));
    EXPECT_EQ(transport->keys.first(), model->idempotencyKey());
    EXPECT_EQ(model->phase(), ReportProblemModel::Phase::sent(QStringLiteral("FQ-ABC123")));

    // With both switches off the report carries neither log.
    ReportProblemModel off(std::nullopt, {}, QStringLiteral("/tmp"), fakeServices(transport));
    // Both logs are gathered first, so their absence from the preview comes from the switches and
    // not from having nothing to include.
    off.gatherLogs(QStringLiteral("device"), {});
    QSignalSpy offGathered(&off, &ReportProblemModel::gatheringChanged);
    ASSERT_TRUE(offGathered.wait(5000));
    off.setText(QStringLiteral("x"));
    off.setIncludeDeviceLog(false);
    off.setIncludeAppLog(false);
    ASSERT_TRUE(off.preparePreview());
    EXPECT_FALSE(off.preview()->deviceLog);
    EXPECT_FALSE(off.preview()->appLog);
}

TEST(ReportProblemModel, FailureRevealsTheSavedFileAndMailsInstead)
{
    auto transport = std::make_shared<FakeTransport>();
    // The file need not exist: the fake reveal only notes the path.
    transport->answer = ReportSendOutcome::failed(QStringLiteral("Your computer is offline."),
                                                  QStringLiteral("/tmp/Fernquarry problem report x.json"));
    QStringList revealed;
    QList<QUrl> opened;
    ReportProblemModel model(std::nullopt, {}, QStringLiteral("/tmp"),
                             fakeServices(transport, &revealed, &opened));
    model.emailInstead(); // not failed yet: nothing
    model.setText(QStringLiteral("Help"));
    ASSERT_TRUE(model.preparePreview());
    QCoro::waitFor(model.send());
    EXPECT_EQ(model.phase().kind, ReportProblemModel::Phase::Kind::failed);
    // Revealing the file is part of a failed send and needs no further call.
    EXPECT_EQ(revealed, QStringList{QStringLiteral("/tmp/Fernquarry problem report x.json")});
    model.emailInstead();
    // A count of one also shows that the early call, made before the failure, opened nothing.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().toEncoded().contains("Fernquarry%20problem%20report%20x.json"));

    // Now the fallback file couldn't be saved either. There is nothing to reveal, but mailing
    // still works.
    transport->answer = ReportSendOutcome::failed(QStringLiteral("x"), std::nullopt);
    revealed.clear();
    ReportProblemModel unsaved(std::nullopt, {}, QStringLiteral("/tmp"),
                               fakeServices(transport, &revealed, &opened));
    unsaved.setText(QStringLiteral("Help"));
    ASSERT_TRUE(unsaved.preparePreview());
    QCoro::waitFor(unsaved.send());
    EXPECT_TRUE(revealed.isEmpty());
    unsaved.emailInstead();
    // The list wasn't cleared, so two means one link from each model.
    EXPECT_EQ(opened.size(), 2);
}

TEST(ReportProblemModel, DeletingWhileGatheringIsClean)
{
    auto transport = std::make_shared<FakeTransport>();
    std::atomic<bool> release = false;
    std::atomic<bool> finished = false;
    ReportProblemServices services = fakeServices(transport);
    // The worker is held here until release is set, so it is certainly unfinished when the model
    // is deleted. The lambda refers to locals of this test, which therefore can't return before
    // finished is true.
    services.collectVolumes = [&release, &finished](const QList<GarminDevice> &) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        finished = true;
        return MountedDriveVolumes{};
    };
    auto *model = new ReportProblemModel(std::nullopt, {}, QStringLiteral("/tmp"), services);
    model->gatherLogs(QStringLiteral("device"), {});
    // The worker is released only after this line, so a destructor that waited for it would hang
    // here.
    delete model;
    release = true;
    // Keeps the event loop running while it polls, so the worker's result can be delivered in the
    // meantime.
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 5000);
    QTest::qWait(50); // the worker's result arrives for no one
}
