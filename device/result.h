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
    NoValue,     // a reader's box answered with the paired code but an empty payload: nothing to
                 // take a value from (a setter takes such an answer as its acknowledgement)
    NotSent,     // an argument could not be sent (too long, missing) or the console is stopping
    UnknownBox,  // by MAC: no box with it is known or answered a discovery request; not sent
};

// The text of a status for the operator, e.g. "no reply from the box".
const char* statusText(DeviceStatus status);

// Whether the box answered at all, however little its answer served: false for silence and for
// a command that was not sent.
bool answeredByBox(DeviceStatus status);

// Why a reading failed, for the operator: "the box did not answer the <reading> reading", or
// "the box answered the <reading> reading without a value" for NoValue.
std::string readingFailureText(DeviceStatus status, const std::string& reading);

// The outcome of an operation without a value (a setter).
struct Outcome {
    DeviceStatus status = DeviceStatus::NoReply;

    explicit operator bool() const { return status == DeviceStatus::Ok; }
    std::string description() const { return statusText(status); }
};

// The outcome of a reader. value is there when the box answered with the paired code and its
// reply carried the value; an answer whose payload is empty fails with NoValue and no value.
template <typename T>
struct Result : Outcome {
    std::optional<T> value;
};

}  // namespace orbel
