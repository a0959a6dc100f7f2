// Moving 50 MB through the MTP session over the scripted device, against a plain memcpy of the
// same bytes in 512 KiB chunks. The receive streams: its extra memory is sampled in the sink.

#include "common/fakemtpdevice.h"
#include "mtp/mtpsession.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <malloc.h>

using namespace fq;

namespace {

constexpr qint64 fileSize = 50'000'000;
constexpr qint64 chunk = 512 * 1024;

const QByteArray &fileBytes()
{
    static const QByteArray bytes(fileSize, 'm');
    return bytes;
}

qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

void BM_Memcpy50MB(benchmark::State &state)
{
    const QByteArray &source = fileBytes();
    QByteArray target(chunk, Qt::Uninitialized);
    for (auto _ : state) {
        for (qint64 at = 0; at < fileSize; at += chunk) {
            const qint64 n = std::min(chunk, fileSize - at);
            std::memcpy(target.data(), source.constData() + at, size_t(n));
            benchmark::DoNotOptimize(target.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}
BENCHMARK(BM_Memcpy50MB)->Unit(benchmark::kMillisecond);

void BM_GetObjectStreamed50MB(benchmark::State &state)
{
    auto device = std::make_shared<FakeMTPDevice>();
    const quint32 handle = device->addFile("Garmin/GPX/big.gpx", fileBytes());
    MTPSession session(device);
    session.getDeviceInfo();
    session.openSession();
    qint64 extraPeak = 0;
    for (auto _ : state) {
        const qint64 before = heapInUse();
        qint64 received = 0;
        session.getObject(handle, [&](QByteArrayView piece) {
            received += piece.size();
            extraPeak = std::max(extraPeak, heapInUse() - before);
        });
        benchmark::DoNotOptimize(received);
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
    state.counters["extra_peak_MiB"] = double(extraPeak) / (1024.0 * 1024.0);
}
BENCHMARK(BM_GetObjectStreamed50MB)->Unit(benchmark::kMillisecond);

void BM_SendObjectSplit50MB(benchmark::State &state)
{
    auto device = std::make_shared<FakeMTPDevice>();
    device->keepSentData = false;
    MTPSession session(device);
    session.getDeviceInfo();
    session.openSession();
    session.setSendMode(MTPSendMode::split);
    const QByteArray &source = fileBytes();
    for (auto _ : state) {
        state.PauseTiming();
        session.sendObjectInfo(0x10001, mtpRootHandle, "big.gpx", quint32(fileSize), false);
        session.clearTrace();
        device->clearRecords();
        state.ResumeTiming();
        session.transactOut(MTPOperation::sendObject, {}, quint64(fileSize), {}, [&](const MTPSession::Sink &sink) {
            for (qint64 at = 0; at < fileSize; at += chunk)
                sink(QByteArrayView(source).sliced(at, std::min(chunk, fileSize - at)));
        });
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}
BENCHMARK(BM_SendObjectSplit50MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
