/*
 * Fills a fixed 32-byte text field; text of 32 bytes or more leaves no terminating zero.
 */
#include "emulator/box.h"

#include <algorithm>

namespace orbel::boxsim {

void setTextField(std::span<uint8_t, 32> field, const std::string& text) {
    std::fill(field.begin(), field.end(), 0);
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

}  // namespace orbel::boxsim
