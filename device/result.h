#pragma once

#include <optional>
#include <string>

namespace orbel {

// How a device operation ended.
enum class DeviceStatus {
    Ok,          // the box answered with the paired reply code (and a zero status byte)
    NoReply,     // the box did not answer within the reply wait
    BadReply,    // an answer that could not be used: bad header, reserved code, too short
    Refused,     // the box answered with a nonzero status byte
    NotSent,     // an argument could not be sent (too long, missing) or the console is stopping
    UnknownBox,  // by MAC: no box with it is known or answered a discovery request; not sent
};

// The text of a status for the operator, e.g. "no reply from the box".
const char* statusText(DeviceStatus status);

// The outcome of an operation without a value (a setter).
struct Outcome {
    DeviceStatus status = DeviceStatus::NoReply;

    explicit operator bool() const { return status == DeviceStatus::Ok; }
    std::string description() const { return statusText(status); }
};

// The outcome of a reader. value is there when the box answered and its reply carried the
// value; an acknowledgement without a payload succeeds with no value.
template <typename T>
struct Result : Outcome {
    std::optional<T> value;
};

}  // namespace orbel
