// One image to many emulated boxes against the same image to one, in one run
// (bench/run_firmware_benchmark runs it inside the virtual LAN):
//   bench_firmware_batch MIB BOXES [WIDTH] [ROUNDS] [no-wait]
// Each round uploads MIB MiB to the receiver at 10.77.1.1 alone, then to the BOXES receivers from
// 10.77.1.1 on together, WIDTH at once, each followed to its upgrade result and version reading
// (without either with no-wait). Prints each round's times and the medians' ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/batch_upload.h"
#include "device/device_client.h"
#include "log/logger.h"
#include "net/console.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<orbel::BatchTarget> receivers(int count) {
    std::vector<orbel::BatchTarget> targets;
    for (int k = 0; k < count; ++k) {
        const auto third = static_cast<uint8_t>(1 + k / 254);
        const auto fourth = static_cast<uint8_t>(1 + k % 254);
        targets.push_back({orbel::Ipv4{{10, 77, third, fourth}},
                           orbel::Mac{{2, 0x4F, 10, 77, third, fourth}}, ""});
    }
    return targets;
}

// Seconds for one batch, or a negative number when a box did not end done.
double timeBatch(orbel::DeviceClient& client, int boxes, int width,
                 const std::vector<uint8_t>& image, bool wait) {
    orbel::UploadOptions options;
    options.waitResult = wait;
    orbel::BatchUpload batch(receivers(boxes), orbel::FirmwareType::Rx, image, options, width);
    const auto start = Clock::now();
    batch.run(client);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const orbel::BatchSummary summary = batch.summary();
    if (summary.done != boxes) {
        std::printf("  %d boxes: %s\n", boxes, orbel::batchSummaryText(summary).c_str());
        return -seconds;
    }
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 6) {
        std::fprintf(stderr, "usage: bench_firmware_batch MIB BOXES [WIDTH] [ROUNDS] [no-wait]\n");
        return 2;
    }
    const size_t bytes = static_cast<size_t>(std::atoi(argv[1])) * 1024 * 1024;
    const int boxes = std::max(1, std::atoi(argv[2]));
    const int width = argc >= 4 ? std::max(1, std::atoi(argv[3])) : orbel::kBatchWidth;
    const int rounds = argc >= 5 ? std::max(1, std::atoi(argv[4])) : 1;
    const bool wait = !(argc == 6 && std::string(argv[5]) == "no-wait");
    std::vector<uint8_t> image(bytes);
    for (size_t i = 0; i < bytes; ++i) image[i] = static_cast<uint8_t>(i * 2654435761u >> 13);

    // ORBEL_BENCH_WARNINGS=1 shows the console's warnings (late answers, connects tried again).
    orbel::Logger log(std::getenv("ORBEL_BENCH_WARNINGS") != nullptr, orbel::LogLevel::Warning);
    orbel::Console console(log);
    if (!console.start()) {
        std::fprintf(stderr, "bench_firmware_batch: the console did not start\n");
        return 1;
    }
    orbel::DeviceClient client(console.exchanger(), log);
    std::printf("image %zu MiB, 1 box, then %d boxes %d at once, %s, %d rounds\n", bytes >> 20,
                boxes, width, wait ? "to the upgrade result and version" : "upload only", rounds);
    std::vector<double> ones, manys;
    bool ok = true;
    for (int round = 1; round <= rounds; ++round) {
        const double one = timeBatch(client, 1, width, image, wait);
        const double many = timeBatch(client, boxes, width, image, wait);
        ok = ok && one > 0 && many > 0;
        std::printf("round %d: 1 box %.3f s  %d boxes %.3f s  ratio %.2f\n", round, one, boxes,
                    many, many / one);
        ones.push_back(one);
        manys.push_back(many);
    }
    console.stop();
    const double one = median(ones), many = median(manys);
    std::printf("median: 1 box %.3f s  %d boxes %.3f s  ratio %.2f%s\n", one, boxes, many,
                many / one, ok ? "" : "  (some uploads FAILED)");
    return ok ? 0 : 1;
}
