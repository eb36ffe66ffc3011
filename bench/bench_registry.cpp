// Merging a large scan: 4000 distinct discovery replies, each received four times, then the
// end-of-scan sort. Reports the time per reply.
#include <benchmark/benchmark.h>

#include <vector>

#include "log/logger.h"
#include "net/registry.h"

namespace orbel {
namespace {

std::vector<std::vector<uint8_t>> makeReplies(int count) {
    std::vector<std::vector<uint8_t>> replies;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> p(51, 0);
        p[0] = 'B';
        p[32] = 10;
        p[33] = static_cast<uint8_t>(i >> 16);
        p[34] = static_cast<uint8_t>(i >> 8);
        p[35] = static_cast<uint8_t>(i);
        p[38] = static_cast<uint8_t>((i * 7919) % 256 >> 4);  // groups out of arrival order
        p[39] = static_cast<uint8_t>((i * 7919) % 256);
        p[40] = static_cast<uint8_t>(i % 2);
        p[48] = static_cast<uint8_t>(i >> 8);
        p[49] = static_cast<uint8_t>(i);
        p[50] = static_cast<uint8_t>((count - i) % 251);
        replies.push_back(p);
    }
    return replies;
}

void BM_ScanMerge(benchmark::State& state) {
    const int distinct = static_cast<int>(state.range(0));
    // Replies as the parser hands them over, made before the timed loop.
    std::vector<Reply> replies;
    for (auto& p : makeReplies(distinct))
        replies.push_back(Reply{255, std::move(p), ReplyStatus::Ok});
    Logger log(false);
    DeviceRegistry registry(log);
    for (auto _ : state) {
        registry.clear();
        for (int pass = 0; pass < 4; ++pass) {
            for (const Reply& reply : replies) registry.addScanned(reply);
        }
        registry.sort();
    }
    state.counters["ns_per_reply"] = benchmark::Counter(
        static_cast<double>(distinct) * 4,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * distinct * 4);
}

BENCHMARK(BM_ScanMerge)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orbel

BENCHMARK_MAIN();
