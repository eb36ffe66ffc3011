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
        case DeviceStatus::UnknownBox:
            return "no box with this MAC answered";
        case DeviceStatus::NotSent:
            break;
    }
    return "not sent";
}

}  // namespace orbel
