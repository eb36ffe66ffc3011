/*
 * Spreads numbered jobs over threads that draw the next index from a shared atomic counter, so a
 * slow job holds up only its own thread.
 */
#include "modes/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace orbel {

void runSideBySide(size_t count, int width, const std::function<void(size_t)>& work) {
    // A count of 3 with width 8 gives 3 threads; a width below 1 counts as 1.
    const size_t threads = std::min(count, static_cast<size_t>(std::max(width, 1)));
    if (threads <= 1) {
        for (size_t k = 0; k < count; ++k) work(k);
        return;
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (size_t k = next++; k < count; k = next++) work(k);
        });
    }
    for (std::thread& thread : pool) thread.join();
}

}  // namespace orbel
