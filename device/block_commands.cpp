// The variable-length pass-through block: a 4-byte big-endian length, then the bytes.
#include <cstdlib>
#include <cstring>

#include "protocol/byte_order.h"
#include "device/command_table.h"
#include "device/rx_commands.h"
#include "device/tx_commands.h"
#include "net/diag.h"

namespace {

int setBlob(const uint8_t address[4], const uint8_t* bytes, int length) {
    if (bytes == nullptr || length == 0) return 0;
    // The request, length field included, must fit in one packet of the transport.
    if (length < 0 || length > IPTV_MAX_BLOCK_SIZE) {
        IptvLog("block of %d bytes refused: at most %d fit in one request\n", length,
                IPTV_MAX_BLOCK_SIZE);
        return -1;
    }
    uint8_t payload[4 + IPTV_MAX_BLOCK_SIZE];
    putBe32(payload, static_cast<uint32_t>(length));
    std::memcpy(payload + 4, bytes, static_cast<size_t>(length));
    OwnedReply reply;
    return exchangePayload(cmd::kTcpSetBlobCode, CommandForm::Direct, address, payload, 4 + length,
                           reply);
}

int getBlob(const uint8_t address[4], uint8_t** buffer, int* length) {
    OwnedReply reply;
    if (exchangeCommand(cmd::kTcpGetBlob, address, nullptr, nullptr, reply) != 0) {
        *buffer = nullptr;
        *length = 0;
        return -1;
    }
    if (!reply.hasPayload()) return 0;
    if (!replyHolds(cmd::kTcpGetBlob.code, reply, 4)) return -1;
    const uint32_t announced = readBe32(reply.bytes());
    if (announced == 0) {
        *buffer = nullptr;
        *length = 0;
        return 0;
    }
    // An announced length beyond the bytes that follow is a damaged reply, not a short block.
    if (announced > static_cast<uint32_t>(reply.length() - 4)) {
        IptvLog("block reply announces %u bytes but carries %d\n", announced, reply.length() - 4);
        return -1;
    }
    auto* copy = static_cast<uint8_t*>(std::malloc(announced));
    if (copy == nullptr) return -1;
    std::memcpy(copy, reply.bytes() + 4, announced);
    *buffer = copy;
    *length = static_cast<int>(announced);
    return 0;
}

}  // namespace

int IptvTxTcpSetBlob(const uint8_t address[4], const uint8_t* bytes, int length) {
    return setBlob(address, bytes, length);
}
int IptvRxTcpSetBlob(const uint8_t address[4], const uint8_t* bytes, int length) {
    return setBlob(address, bytes, length);
}

int IptvTxTcpGetBlob(const uint8_t address[4], uint8_t** buffer, int* length) {
    return getBlob(address, buffer, length);
}
int IptvRxTcpGetBlob(const uint8_t address[4], uint8_t** buffer, int* length) {
    return getBlob(address, buffer, length);
}
