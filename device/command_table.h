#pragma once

#include <chrono>

#include "device/command_core.h"

namespace orbel::cmd {

// How requests go out while a box stays silent (lost requests and answers on a busy LAN). A box
// may take up to the reply wait to answer, and nothing says a setter or a pass-through value is
// harmless twice, so a request is sent again only once it looks lost:
// - a reader after 1.25 s without an answer, 3 times at most (a silent box is given up 4.7 s
//   after the first send);
// - a setter only once a whole reply wait has passed without an answer, 4 times at most (given
//   up after 8.8 s; on a LAN losing a tenth of the packets each way, 1 setter in 800 fails).
// The windows keep a silent box's cost bounded when direct-form connects take their longest.
inline constexpr Resending kReaderResending{3, std::chrono::milliseconds(1250),
                                            std::chrono::milliseconds(3000), false};
inline constexpr Resending kSetterResending{4, kReplyWait, std::chrono::milliseconds(7100), false};
inline constexpr Resending kSendOnce{};
// A firmware chunk goes out again only after the whole reply wait (a box erasing its flash
// answers the first one late), 5 times at most, and every send's answer is awaited before the
// next chunk: a chunk reply carries no offset, so an answer still due would otherwise be taken
// for the next chunk's, and a refusal in it would go unread.
inline constexpr Resending kChunkSending{5, kReplyWait, 5 * kReplyWait, true};

// The sending rule of a command of the table.
constexpr const Resending& resendingOf(const Command& command) {
    if (command.repeat == Repeat::Once) return kSendOnce;
    return command.layout == ReplyLayout::Ignored ? kSetterResending : kReaderResending;
}

// Every fixed-layout command: code, form, request value size, where the reader's value sits and
// how many bytes it takes. Codes below 257 mean the same to both kinds of box; 257 to 271 differ
// between them, hence the kTx/kRx entries. The ByMac entries are the broadcast form.

constexpr CommandForm D = CommandForm::Direct;
constexpr CommandForm B = CommandForm::Broadcast;
constexpr ReplyLayout Ack = ReplyLayout::Ignored;
constexpr ReplyLayout At0 = ReplyLayout::FromByte0;
constexpr ReplyLayout At1 = ReplyLayout::FromByte1;
constexpr ReplyLayout Status = ReplyLayout::StatusFirst;

// Identity.
constexpr Command kSetGroupIdByMac{80, B, 2, Ack, 0};
constexpr Command kGroupIdByMac{82, B, 0, At1, 2};
constexpr Command kSetNameByMac{84, B, 32, Ack, 0};
constexpr Command kNameByMac{86, B, 0, At0, 32};
constexpr Command kSetDeviceIdByMac{88, B, 1, Ack, 0};
constexpr Command kDeviceIdByMac{90, B, 0, At1, 1};
constexpr Command kSetGroupId{5, D, 2, Ack, 0};
constexpr Command kGroupId{19, D, 0, At1, 2};
constexpr Command kSetName{29, D, 32, Ack, 0};
constexpr Command kName{31, D, 0, At0, 32};
constexpr Command kSetDeviceId{51, D, 1, Ack, 0};
constexpr Command kDeviceId{53, D, 0, At1, 1};

// Network configuration.
constexpr Command kSetIpConfigByMac{92, B, 12, Ack, 0};
constexpr Command kIpConfigByMac{94, B, 0, Status, 12};
constexpr Command kDhcpByMac{96, B, 0, At1, 1};
constexpr Command kSetDhcpByMac{98, B, 1, Ack, 0};
constexpr Command kSetDhcp{1, D, 1, Ack, 0};
constexpr Command kSetIpConfig{3, D, 12, Ack, 0};
constexpr Command kSetMac{9, D, 6, Ack, 0};
constexpr Command kDhcp{21, D, 0, At1, 1};
constexpr Command kIpConfig{25, D, 0, Status, 12};
constexpr Command kMac{27, D, 0, At1, 6};

// Configuration, status and pass-through values.
constexpr Command kSetBaudRate{7, D, 4, Ack, 0};
constexpr Command kSetParam11{11, D, 16, Ack, 0};
constexpr Command kLinkStatus{13, D, 0, At1, 1};
constexpr Command kHdcpStatus{15, D, 0, At1, 1};
constexpr Command kVideoLock{17, D, 0, At1, 1};
constexpr Command kBaudRate{23, D, 0, At1, 4};
constexpr Command kParam41{41, D, 0, At0, 12};
constexpr Command kSetParam43{43, D, 16, Ack, 0};
constexpr Command kParam45{45, D, 0, At0, 16};
constexpr Command kSetStreamingMode{47, D, 1, Ack, 0};
constexpr Command kStreamingMode{49, D, 0, At0, 1};
constexpr int kSetBlockCode = 498;
constexpr Command kBlock{500, D, 0, At0, 4};

// Maintenance.
constexpr Repeat Once = Repeat::Once;
constexpr Command kFactoryReset{35, D, 0, Ack, 0, Once};
constexpr Command kReboot{240, D, 0, Ack, 0, Once};
constexpr Command kRebootByMac{100, B, 0, Ack, 0, Once};
constexpr Command kFactoryResetByMac{102, B, 0, Ack, 0, Once};

// Firmware transfer: chunks follow kChunkSending; the upgrade state is polled by the transfer,
// which has its own patience.
constexpr int kFirmwareChunkCode = 37;
constexpr Command kUpgradeStatus{39, D, 0, At0, 1, Once};

// Transmitter video.
constexpr Command kTxSetVideoBitrate{257, D, 3, Ack, 0};
constexpr Command kTxParam259{259, D, 0, Status, 5};
constexpr Command kTxSetOutputPath{261, D, 1, Ack, 0};
constexpr Command kTxSetDownscale{263, D, 2, Ack, 0};
constexpr Command kTxVideoBitrate{265, D, 1, At1, 2};
constexpr Command kTxOutputPath{267, D, 0, At1, 1};
constexpr Command kTxDownscale{269, D, 0, At1, 2};
constexpr Command kTxVersions{271, D, 0, At0, 64};

// Receiver display.
constexpr Command kRxSetScreenMode{257, D, 1, Ack, 0};
constexpr Command kRxParam259{259, D, 0, At1, 1};
constexpr Command kRxScreenMode{261, D, 0, At1, 1};
constexpr Command kRxTxAddress{263, D, 0, At0, 4};
constexpr Command kRxSetOsdMode{265, D, 1, Ack, 0};
constexpr Command kRxOsdMode{267, D, 0, At0, 1};
constexpr Command kRxVersion{269, D, 0, At0, 32};

}  // namespace orbel::cmd
