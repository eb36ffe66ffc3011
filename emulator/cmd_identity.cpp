// Name, group id and device id, in the broadcast form (MAC first) and the direct form.
#include <cstring>

#include "emulator/commands.h"

namespace {

constexpr size_t kMac = 6;

// The values of a request: after the MAC in the broadcast form, from byte 0 in the direct form.
std::vector<uint8_t> valuesOf(const BoxRequest& request) {
    const size_t skip = request.form == RequestForm::Broadcast ? kMac : 0;
    if (request.payload.size() <= skip) return {};
    return std::vector<uint8_t>(request.payload.begin() + static_cast<long>(skip),
                                request.payload.end());
}

std::optional<BoxAnswer> setDeviceName(BoxState& box, const BoxRequest& request) {
    const std::vector<uint8_t> v = valuesOf(request);
    std::memset(box.name, 0, sizeof box.name);
    std::memcpy(box.name, v.data(), std::min(v.size(), sizeof box.name));
    return answerTo(request, {0});
}

std::optional<BoxAnswer> getDeviceName(BoxState& box, const BoxRequest& request) {
    return answerTo(request, std::vector<uint8_t>(box.name, box.name + sizeof box.name));
}

std::optional<BoxAnswer> setGroupId(BoxState& box, const BoxRequest& request) {
    const std::vector<uint8_t> v = valuesOf(request);
    if (v.size() < 2) return std::nullopt;
    box.groupId = static_cast<uint16_t>((v[0] << 8) | v[1]);
    return answerTo(request, {0});
}

std::optional<BoxAnswer> getGroupId(BoxState& box, const BoxRequest& request) {
    return answerTo(request,
                    {0, static_cast<uint8_t>(box.groupId >> 8), static_cast<uint8_t>(box.groupId)});
}

std::optional<BoxAnswer> setDeviceId(BoxState& box, const BoxRequest& request) {
    const std::vector<uint8_t> v = valuesOf(request);
    if (v.empty()) return std::nullopt;
    box.deviceId = v[0];
    return answerTo(request, {0});
}

std::optional<BoxAnswer> getDeviceId(BoxState& box, const BoxRequest& request) {
    return answerTo(request, {0, box.deviceId});
}

}  // namespace

void registerIdentityCommands(CommandTable& table) {
    struct Row {
        int broadcastCode;
        int directCode;
        BoxHandler handler;
    };
    const Row rows[] = {
        {80, 5, setGroupId},     {82, 19, getGroupId},  {84, 29, setDeviceName},
        {86, 31, getDeviceName}, {88, 51, setDeviceId}, {90, 53, getDeviceId},
    };
    for (const Row& row : rows) {
        table.add(row.broadcastCode, row.handler);
        table.add(row.directCode, row.handler);
    }
}
