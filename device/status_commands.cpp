// Serial baud rate, streaming mode, the live link/HDCP/video-lock states and the fixed-size
// pass-through values: the same codes and layouts in both sets.
#include "device/command_table.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"

namespace {

// The streaming-mode reading is delivered as 0 or 1 whatever nonzero byte the box sends.
int getStreamingMode(const uint8_t address[4], int* mode) {
    // Goes to readCommand directly because getByte would hand over the raw byte; here a 2 from the
    // box becomes 1. The lambda holds mode by reference, and mode is written only when it is
    // called with a value.
    return readCommand(cmd::kTcpGetStreamingMode, address, nullptr, nullptr,
                       [&](const uint8_t* v) { *mode = v[0] != 0 ? 1 : 0; });
}

}  // namespace

// The rate needs 32 bits: a common one such as 115200 is beyond the 65535 that the 16-bit helpers
// can carry.
int IptvTxTcpSetUartBaudrate(const uint8_t address[4], uint32_t baud) {
    return setU32(cmd::kTcpSetUartBaudrate, address, baud);
}
int IptvRxTcpSetUartBaudrate(const uint8_t address[4], uint32_t baud) {
    return setU32(cmd::kTcpSetUartBaudrate, address, baud);
}

// The caller's variable must be a full uint32_t, not the uint16_t the id readers use.
int IptvTxTcpGetUartBaudrate(const uint8_t address[4], uint32_t* baud) {
    return getU32(cmd::kTcpGetUartBaudrate, address, baud);
}
int IptvRxTcpGetUartBaudrate(const uint8_t address[4], uint32_t* baud) {
    return getU32(cmd::kTcpGetUartBaudrate, address, baud);
}

// The mode is sent as a flag, 0 for unicast and 1 for multicast, through the helper that also
// serves DHCP.
int IptvTxTcpSetStreamingMode(const uint8_t address[4], int mode) {
    return setFlag(cmd::kTcpSetStreamingMode, address, mode);
}
int IptvRxTcpSetStreamingMode(const uint8_t address[4], int mode) {
    return setFlag(cmd::kTcpSetStreamingMode, address, mode);
}

// Both sets go through the local helper, so they agree on reporting 0 or 1.
int IptvTxTcpGetStreamingMode(const uint8_t address[4], int* mode) {
    return getStreamingMode(address, mode);
}
int IptvRxTcpGetStreamingMode(const uint8_t address[4], int* mode) {
    return getStreamingMode(address, mode);
}

// This and the two state readers below deliver the byte as the box sent it. Test for nonzero, not
// for 1.
int IptvTxTcpGetLanStatus(const uint8_t address[4], int* state) {
    return getByte(cmd::kTcpGetLanStatus, address, state);
}
int IptvRxTcpGetLanStatus(const uint8_t address[4], int* state) {
    return getByte(cmd::kTcpGetLanStatus, address, state);
}

int IptvTxTcpGetHdcpStatus(const uint8_t address[4], int* state) {
    return getByte(cmd::kTcpGetHdcpStatus, address, state);
}
int IptvRxTcpGetHdcpStatus(const uint8_t address[4], int* state) {
    return getByte(cmd::kTcpGetHdcpStatus, address, state);
}

int IptvTxTcpGetVideoLock(const uint8_t address[4], int* state) {
    return getByte(cmd::kTcpGetVideoLock, address, state);
}
int IptvRxTcpGetVideoLock(const uint8_t address[4], int* state) {
    return getByte(cmd::kTcpGetVideoLock, address, state);
}

// The length is not an argument, so the caller must always supply all 16 bytes, even when fewer
// are meaningful.
int IptvTxTcpSetParam11(const uint8_t address[4], const uint8_t value[16]) {
    return setBytes(cmd::kTcpSetParam11, address, value);
}
int IptvRxTcpSetParam11(const uint8_t address[4], const uint8_t value[16]) {
    return setBytes(cmd::kTcpSetParam11, address, value);
}

// This value is 12 bytes, not 16 like the other pass-through values here.
int IptvTxTcpGetParam41(const uint8_t address[4], uint8_t value[12]) {
    return getBytes(cmd::kTcpGetParam41, address, value);
}
int IptvRxTcpGetParam41(const uint8_t address[4], uint8_t value[12]) {
    return getBytes(cmd::kTcpGetParam41, address, value);
}

int IptvTxTcpSetParam43(const uint8_t address[4], const uint8_t value[16]) {
    return setBytes(cmd::kTcpSetParam43, address, value);
}
int IptvRxTcpSetParam43(const uint8_t address[4], const uint8_t value[16]) {
    return setBytes(cmd::kTcpSetParam43, address, value);
}

// The buffer needs 16 bytes; one sized for IptvTxTcpGetParam41 would be four short.
int IptvTxTcpGetParam45(const uint8_t address[4], uint8_t value[16]) {
    return getBytes(cmd::kTcpGetParam45, address, value);
}
int IptvRxTcpGetParam45(const uint8_t address[4], uint8_t value[16]) {
    return getBytes(cmd::kTcpGetParam45, address, value);
}
