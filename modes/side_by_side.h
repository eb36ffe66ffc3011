#pragma once

#include <cstddef>
#include <functional>

namespace orbel {

// Runs work(k) for k in [0, count) on up to width threads, each k exactly once, and returns
// when all are done: how an Update and a status read serve many boxes at once.
void runSideBySide(size_t count, int width, const std::function<void(size_t)>& work);

}  // namespace orbel
