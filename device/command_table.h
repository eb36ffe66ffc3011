#pragma once

#include "device/command_core.h"

// Every fixed-layout command of the Tx and Rx sets: code, form, request value size, where the
// reader's value sits and how many bytes it takes. Codes below 257 mean the same to both kinds
// of box; 257 to 271 differ between the sets, hence the kTx/kRx entries.
namespace cmd {

constexpr CommandForm D = CommandForm::Direct;
constexpr CommandForm B = CommandForm::Broadcast;
constexpr ReplyLayout Ack = ReplyLayout::Ignored;
constexpr ReplyLayout At0 = ReplyLayout::FromByte0;
constexpr ReplyLayout At1 = ReplyLayout::FromByte1;
constexpr ReplyLayout Status = ReplyLayout::StatusFirst;

// Identity, addressed by MAC.
constexpr Command kSetGroupId{80, B, 2, Ack, 0};
constexpr Command kGetGroupId{82, B, 0, At1, 2};
constexpr Command kSetDeviceName{84, B, 32, Ack, 0};
constexpr Command kGetDeviceName{86, B, 0, At0, 32};
constexpr Command kSetDeviceId{88, B, 1, Ack, 0};
constexpr Command kGetDeviceId{90, B, 0, At1, 1};

// Identity, addressed by IP.
constexpr Command kTcpSetGroupId{5, D, 2, Ack, 0};
constexpr Command kTcpGetGroupId{19, D, 0, At1, 2};
constexpr Command kTcpSetDeviceName{29, D, 32, Ack, 0};
constexpr Command kTcpGetDeviceName{31, D, 0, At0, 32};
constexpr Command kTcpSetDeviceId{51, D, 1, Ack, 0};
constexpr Command kTcpGetDeviceId{53, D, 0, At1, 1};

// Network configuration, addressed by MAC (used for boxes of both kinds).
constexpr Command kSetIpAddress{92, B, 12, Ack, 0};
constexpr Command kGetIpAddress{94, B, 0, Status, 12};
constexpr Command kGetDhcpMode{96, B, 0, At1, 1};
constexpr Command kSetDhcpMode{98, B, 1, Ack, 0};

// Network configuration, addressed by IP.
constexpr Command kTcpSetDhcpMode{1, D, 1, Ack, 0};
constexpr Command kTcpSetIpAddress{3, D, 12, Ack, 0};
constexpr Command kTcpSetMacAddress{9, D, 6, Ack, 0};
constexpr Command kTcpGetDhcpMode{21, D, 0, At1, 1};
constexpr Command kTcpGetIpAddress{25, D, 0, Status, 12};
constexpr Command kTcpGetMacAddress{27, D, 0, At1, 6};

// Configuration, status and pass-through values.
constexpr Command kTcpSetUartBaudrate{7, D, 4, Ack, 0};
constexpr Command kTcpSetParam11{11, D, 16, Ack, 0};
constexpr Command kTcpGetLanStatus{13, D, 0, At1, 1};
constexpr Command kTcpGetHdcpStatus{15, D, 0, At1, 1};
constexpr Command kTcpGetVideoLock{17, D, 0, At1, 1};
constexpr Command kTcpGetUartBaudrate{23, D, 0, At1, 4};
constexpr Command kTcpGetParam41{41, D, 0, At0, 12};
constexpr Command kTcpSetParam43{43, D, 16, Ack, 0};
constexpr Command kTcpGetParam45{45, D, 0, At0, 16};
constexpr Command kTcpSetStreamingMode{47, D, 1, Ack, 0};
constexpr Command kTcpGetStreamingMode{49, D, 0, At0, 1};
constexpr int kTcpSetBlobCode = 498;
constexpr Command kTcpGetBlob{500, D, 0, At0, 4};

// Maintenance.
constexpr Command kTcpFactoryReset{35, D, 0, Ack, 0};
constexpr Command kTcpReboot{240, D, 0, Ack, 0};
constexpr Command kReboot{100, B, 0, Ack, 0};
constexpr Command kFactoryReset{102, B, 0, Ack, 0};

// Firmware transfer.
constexpr int kTcpFirmwareChunkCode = 37;
constexpr Command kTcpGetUpgradeStatus{39, D, 0, At0, 1};

// Transmitter video commands.
constexpr Command kTxSetVideoBitrate{257, D, 3, Ack, 0};
constexpr Command kTxGetParam259{259, D, 0, Status, 5};
constexpr Command kTxSetOutputPath{261, D, 1, Ack, 0};
constexpr Command kTxSetDownscale{263, D, 2, Ack, 0};
constexpr Command kTxGetVideoBitrate{265, D, 1, At1, 2};
constexpr Command kTxGetOutputPath{267, D, 0, At1, 1};
constexpr Command kTxGetDownscale{269, D, 0, At1, 2};
constexpr Command kTxGetVersions{271, D, 0, At0, 64};

// Receiver display commands.
constexpr Command kRxSetScreenMode{257, D, 1, Ack, 0};
constexpr Command kRxGetParam259{259, D, 0, At1, 1};
constexpr Command kRxGetScreenMode{261, D, 0, At1, 1};
constexpr Command kRxGetTxIpAddress{263, D, 0, At0, 4};
constexpr Command kRxSetOsdMode{265, D, 1, Ack, 0};
constexpr Command kRxGetOsdMode{267, D, 0, At0, 1};
constexpr Command kRxGetVersion{269, D, 0, At0, 32};

}  // namespace cmd
