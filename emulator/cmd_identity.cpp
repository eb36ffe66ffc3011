// Name, group id and device id, in the broadcast form (MAC first) and the direct form.
#include <cstring>

#include "emulator/commands.h"

namespace {

std::optional<BoxAnswer> setDeviceName(BoxState& box, const BoxRequest& request) {
    const std::vector<uint8_t> v = requestValues(request);
    std::memset(box.name, 0, sizeof box.name);
    std::memcpy(box.name, v.data(), std::min(v.size(), sizeof box.name));
    return acknowledge(request);
}

std::optional<BoxAnswer> getDeviceName(BoxState& box, const BoxRequest& request) {
    return answerTo(request, std::vector<uint8_t>(box.name, box.name + sizeof box.name));
}

std::optional<BoxAnswer> setGroupId(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 2, [&box](const uint8_t* v) {
        box.groupId = static_cast<uint16_t>((v[0] << 8) | v[1]);
    });
}

std::optional<BoxAnswer> getGroupId(BoxState& box, const BoxRequest& request) {
    std::vector<uint8_t> p{0};
    appendBe16(p, box.groupId);
    return answerTo(request, p);
}

std::optional<BoxAnswer> setDeviceId(BoxState& box, const BoxRequest& request) {
    return withValues(box, request, 1, [&box](const uint8_t* v) { box.deviceId = v[0]; });
}

std::optional<BoxAnswer> getDeviceId(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {0, box.deviceId});
}

}  // namespace

void registerIdentityCommands(CommandTable& table) {
    addBothForms(table, 80, 5, setGroupId);
    addBothForms(table, 82, 19, getGroupId);
    addBothForms(table, 84, 29, setDeviceName);
    addBothForms(table, 86, 31, getDeviceName);
    addBothForms(table, 88, 51, setDeviceId);
    addBothForms(table, 90, 53, getDeviceId);
}
