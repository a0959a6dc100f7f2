// Preview… of a problem report with a full app log (3000 lines) and a 10 MB device log: building
// the report (redaction of both logs, the 2 MB budget) and its preview text. Goal: under 250 ms.
#include "diagnostics/reportproblemmodel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace fq;

namespace {

// Cycles through six line shapes until the text holds at least `bytes` characters, so it
// overshoots by less than one line. The shapes are plain ASCII, so the character count equals the
// UTF-8 byte count.
QString deviceLogOfSize(qsizetype bytes)
{
    const QStringList shapes{
        QStringLiteral("  - GetObjectHandles storage 0x00010001 parent 0x0000002A: 41 handles"),
        QStringLiteral("vendor 0x091E, product 0x4F42, class 0x00 \"eTrex 32x\""),
        QStringLiteral("  Interface 0: class 0x06 subclass 0x01 protocol 0x01 \"MTP\" [MTP]"),
        QStringLiteral("  /media/alice/GARMIN/Garmin/GPX/Day 3 ridge walk.gpx 48213"),
        QStringLiteral("  +2.481s read /home/alice/.local/share/com.fernquarry.app/library.sqlite"),
        QStringLiteral("<Device><Id>3901234567</Id><Model><Description>eTrex 32x</Description></Model>"),
    };
    QString text;
    // The slack of 200 exceeds the longest shape plus its newline, so the last append still fits
    // without reallocating.
    text.reserve(bytes + 200);
    for (int i = 0; text.size() < bytes; ++i)
        text += shapes.at(i % shapes.size()) + QLatin1Char('\n');
    return text;
}

void writeAppLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    // Each line carries the key that BM_PreparePreview passes in storedKeys, so redaction has a
    // match on all 3000 lines.
    for (int i = 0; i < 3000; ++i)
        file.write(now + " info com.fernquarry.app.routing: rerouted leg " + QByteArray::number(i) +
                   " via https://api.openrouteservice.org/v2/directions?key=5b3ce359abcd&x=1\n");
}

void BM_PreparePreview(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString logPath = folder.filePath(QStringLiteral("fernquarry.log"));
    writeAppLog(logPath);
    ReportProblemServices services;
    services.appVersion = QStringLiteral("1.0");
    services.homePath = QStringLiteral("/home/alice");
    services.storedKeys = {QStringLiteral("5b3ce359abcd")};
    services.appLogPath = logPath;
    ReportProblemModel model(std::nullopt, {QStringLiteral("eTrex 32x")}, folder.path(), services);
    QEventLoop loop;
    // Connected before gatherLogs starts so the signal is not missed. Only an emission during
    // exec() ends the wait, because quit() on a loop that is not yet running has no effect.
    QObject::connect(&model, &ReportProblemModel::gatheringChanged, &loop, &QEventLoop::quit);
    model.gatherLogs(deviceLogOfSize(10 * 1024 * 1024), {});
    loop.exec();
    model.setText(QStringLiteral("The send to my eTrex stopped half way."));
    // Building the logs and waiting for them stay outside the timed loop.
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.preparePreview());
        benchmark::DoNotOptimize(model.preview()->plainText());
    }
    // Read after the loop, since the preview exists only once preparePreview has run. A missing
    // device log counts as 0.
    state.counters["deviceLogBytes"] = double(model.preview()->deviceLog.value_or(QString()).size());
    state.counters["jsonBytes"] = double(model.preview()->jsonData(false).size());
}
BENCHMARK(BM_PreparePreview)->Unit(benchmark::kMillisecond)->Iterations(5);

// The two parts on their own: redacting the 10 MB log, and cutting a redacted one to 2 MB.
void BM_Redact(benchmark::State &state)
{
    // One shape in six contains the home path and none contains the key, so the key search runs
    // without a match here.
    const QString log = deviceLogOfSize(10 * 1024 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            redactLogText(log, QStringLiteral("/home/alice"), {QStringLiteral("5b3ce359abcd")}));
}
BENCHMARK(BM_Redact)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Budget(benchmark::State &state)
{
    ProblemReport report;
    report.text = QStringLiteral("x");
    // Redacted once before timing, so the loop measures the cut alone.
    report.deviceLog = redactLogText(deviceLogOfSize(10 * 1024 * 1024), QStringLiteral("/home/alice"), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(fitReportToBudget(report, reportByteLimit));
}
BENCHMARK(BM_Budget)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The event loop in BM_PreparePreview needs an application object, so this must outlive the
    // benchmark run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
