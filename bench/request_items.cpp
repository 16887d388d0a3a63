// Requests to the service thread: the round trip of nativeWriteReady and the
// delivery of a stream with nativeWrite, each against a bare cross-thread
// SendMessageA whose window procedure calls the same plug-in entry.
#include <windows.h>

#include "bench_items.h"
#include "bench_plugin.h"
#include "javai.h"
#include "streams/streams.h"

namespace {

// Short rounds, many of them: a cross-thread message costs what the machine's
// other work lets it cost, and short rounds keep each pair close in time.
const int RoundTrips = 500;
const int RoundTripRounds = 31;
const int32_t StreamBytes = 64 * 1024 * 1024;
// Each run sends a thousand chunks, so its time is mostly the messages' again.
const int DeliveryRounds = 15;

struct RequestBench {
    BenchPlugin plugin;
    JavaHandle *pluginObject;
    JavaHandle *chunk; // a byte[] of BenchChunk bytes
    ServiceThreadInfo library;
    ServiceThreadInfo bare;
};

double libraryRoundTrips(RequestBench *bench)
{
    int32_t stream = benchStreamHandle(&bench->plugin);
    double start = benchNow();
    for (int i = 0; i < RoundTrips; i++) {
        if (nativeWriteReady(nullptr, bench->pluginObject, stream) != BenchChunk)
            return -1;
    }
    return benchNow() - start;
}

double bareRoundTrips(RequestBench *bench)
{
    double start = benchNow();
    for (int i = 0; i < RoundTrips; i++) {
        BareRequest request = {&bench->plugin, 0, 0, nullptr, 0};
        SendMessageA(bench->bare.window, BARE_WRITE_READY, 0, reinterpret_cast<LPARAM>(&request));
        if (request.result != BenchChunk)
            return -1;
    }
    return benchNow() - start;
}

double libraryDelivery(RequestBench *bench)
{
    int32_t stream = benchStreamHandle(&bench->plugin);
    double start = benchNow();
    for (int32_t offset = 0; offset < StreamBytes; offset += BenchChunk) {
        if (nativeWrite(nullptr, bench->pluginObject, stream, bench->chunk, offset, BenchChunk) != BenchChunk)
            return -1;
    }
    return benchNow() - start;
}

double bareDelivery(RequestBench *bench)
{
    void *body = javaArrayBody(bench->chunk);
    double start = benchNow();
    for (int32_t offset = 0; offset < StreamBytes; offset += BenchChunk) {
        BareRequest request = {&bench->plugin, offset, BenchChunk, body, -1};
        SendMessageA(bench->bare.window, BARE_WRITE, 0, reinterpret_cast<LPARAM>(&request));
        if (request.result != BenchChunk)
            return -1;
    }
    return benchNow() - start;
}

// The platform's own message costs: to a window of the calling thread, and to
// one of another thread, both with a procedure that returns at once.
void messageCosts(RequestBench *bench, std::vector<CostRow> *costs)
{
    const int sameThreadCalls = 200000;
    HWND local = createBareWindow();
    double same = medianOf(BenchRounds, [&]() {
        double start = benchNow();
        for (int i = 0; i < sameThreadCalls; i++)
            SendMessageA(local, BARE_NOTHING, 0, 0);
        return benchNow() - start;
    });
    if (local)
        DestroyWindow(local);
    double cross = medianOf(RoundTripRounds, [&]() {
        double start = benchNow();
        for (int i = 0; i < RoundTrips; i++)
            SendMessageA(bench->bare.window, BARE_NOTHING, 0, 0);
        return benchNow() - start;
    });
    costs->push_back({"SendMessageA, same thread", formatFigure(same / sameThreadCalls * 1e9, "ns per call")});
    costs->push_back({"SendMessageA, cross thread", formatFigure(cross / RoundTrips * 1e6, "us per call")});
}

} // namespace

void benchRequests(std::vector<ItemRow> *items, std::vector<CostRow> *costs)
{
    static RequestBench bench;
    setUpBenchPlugin(&bench.plugin);
    bench.pluginObject = newBenchPluginObject(&bench.plugin);
    bench.chunk = javaNewByteArray(BenchChunk);
    unsigned char *bytes = static_cast<unsigned char *>(javaArrayBody(bench.chunk));
    for (int32_t i = 0; i < BenchChunk; i++)
        bytes[i] = static_cast<unsigned char>(i * 7);

    if (!startLibraryService(&bench.library) || !startBareService(&bench.bare)) {
        items->push_back(unmeasuredRow("request round trip", TimeAtMost, 1.05, "no service window"));
        items->push_back(unmeasuredRow("stream delivery", ThroughputAtLeast, 0.95, "no service window"));
        return;
    }
    Comparison roundTrip = compareAlternating(
        RoundTripRounds, [&]() { return libraryRoundTrips(&bench); }, [&]() { return bareRoundTrips(&bench); });
    items->push_back(comparisonRow("request round trip (nativeWriteReady)", roundTrip, RoundTrips, 1e-6,
                                   "us per call", TimeAtMost, 1.05));
    Comparison delivery = compareAlternating(
        DeliveryRounds, [&]() { return libraryDelivery(&bench); }, [&]() { return bareDelivery(&bench); });
    items->push_back(comparisonRow("stream delivery (nativeWrite, 64 KiB chunks, 64 MiB)", delivery, StreamBytes,
                                   1024.0 * 1024.0, "MiB/s", ThroughputAtLeast, 0.95));
    messageCosts(&bench, costs);
    stopService(&bench.library);
    stopService(&bench.bare);
}
