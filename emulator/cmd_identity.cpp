// Name, group id and device id, in the broadcast form (MAC first) and the direct form.
#include <algorithm>

#include "emulator/commands.h"
#include "protocol/byte_order.h"

namespace orbel::boxsim {
namespace {

// The name bytes are taken as they come, cut or zero-padded to 32.
std::optional<BoxAnswer> setDeviceName(BoxState& box, const BoxRequest& request) {
    const std::vector<uint8_t> v = requestValues(request);
    box.name.fill(0);
    std::copy_n(v.begin(), std::min(v.size(), box.name.size()), box.name.begin());
    return acknowledge(request);
}

std::optional<BoxAnswer> getDeviceName(BoxState& box, const BoxRequest& request) {
    return answerTo(request, std::vector<uint8_t>(box.name.begin(), box.name.end()));
}

std::optional<BoxAnswer> setGroupId(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 2, [&box](const uint8_t* v) { box.groupId = readBe16(v); });
}

std::optional<BoxAnswer> getGroupId(BoxState& box, const BoxRequest& request) {
    std::vector<uint8_t> p{0};
    appendBe16(p, box.groupId);
    return answerTo(request, p);
}

}  // namespace

void registerIdentityCommands(CommandTable& table) {
    table.addBothForms(80, 5, setGroupId);
    table.addBothForms(82, 19, getGroupId);
    table.addBothForms(84, 29, setDeviceName);
    table.addBothForms(86, 31, getDeviceName);
    table.addBothForms(88, 51, byteSetter(&BoxState::deviceId));
    table.addBothForms(90, 53, byteReader(&BoxState::deviceId));
}

}  // namespace orbel::boxsim
