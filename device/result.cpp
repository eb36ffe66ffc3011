/*
 * Words device statuses for the operator and sorts them by whether the box answered. The functions
 * keep no state, and the texts of statusText are literals, so its pointers stay valid.
 */
#include "device/result.h"

namespace orbel {

const char* statusText(DeviceStatus status) {
    switch (status) {
        case DeviceStatus::Ok:
            return "done";
        case DeviceStatus::NoReply:
            return "no reply from the box";
        case DeviceStatus::BadReply:
            return "the box's reply could not be used";
        case DeviceStatus::Refused:
            return "the box refused the command";
        case DeviceStatus::NoValue:
            return "the box answered without a value";
        case DeviceStatus::UnknownBox:
            return "no box with this MAC answered";
        case DeviceStatus::NotSent:
            // NotSent shares the final return with any value outside the enum. Without a default
            // label, compilers can warn when a new status is left out.
            break;
    }
    return "not sent";
}

bool answeredByBox(DeviceStatus status) {
    switch (status) {
        case DeviceStatus::Ok:
        case DeviceStatus::BadReply:
        case DeviceStatus::Refused:
        case DeviceStatus::NoValue:
            return true;
        case DeviceStatus::NoReply:
        case DeviceStatus::NotSent:
        // UnknownBox belongs with silence: the command was never sent to a box.
        case DeviceStatus::UnknownBox:
            break;
    }
    return false;
}

std::string readingFailureText(DeviceStatus status, const std::string& reading) {
    if (status == DeviceStatus::NoValue) {
        return "the box answered the " + reading + " reading without a value";
    }
    return "the box did not answer the " + reading + " reading";
}

}  // namespace orbel
