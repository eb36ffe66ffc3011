// One request and its reply with one box, serialised process-wide by DataIo.
#include "net/exchange.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/diag.h"
#include "protocol/frame.h"
#include "net/transport.h"

namespace {

constexpr int32_t kReceiveBufferSize = 1500;
constexpr int kPollPauseMs = 100;

std::mutex g_handlerMutex;
IptvExchangeHandler g_handler;

// The handler in force, copied so that it runs without the handler lock held.
IptvExchangeHandler currentHandler() {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    return g_handler;
}

void releasePayload(IptvReply* reply) {
    if (reply->payload != nullptr) IptvFree(reply->payload);
    reply->payload = nullptr;
}

}  // namespace

int IptvWaitReplyFrom(IptvReply* reply, int transport, const uint8_t peer[4]) {
    uint8_t buffer[kReceiveBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    int tries = 3;
    int emptyPolls = 0;
    bool exhausted = false;
    for (;;) {
        if (--tries == 0) {
            exhausted = true;
            break;
        }
        const int n = DataReadFrom(transport, buffer, kReceiveBufferSize, peer);
        if (n != 0) {
            int32_t consumed = 0;
            if (IptvParseReply(transport, buffer, n, emptyPolls * 100, reply, &consumed) == 1)
                break;
            emptyPolls = 0;
        } else {
            ++emptyPolls;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollPauseMs));
    }
    if (exhausted) reply->code = IPTV_CODE_NO_REPLY;
    IptvParserReset(transport);
    return 0;
}

int IptvWaitReply(IptvReply* reply, int transport) {
    return IptvWaitReplyFrom(reply, transport, nullptr);
}

int IptvCheckReply(const IptvReply* reply, int expectedCode) {
    switch (reply->code) {
        case IPTV_CODE_NO_REPLY:
            return -1;
        case IPTV_CODE_RESERVED:
            return -2;
        case IPTV_CODE_BAD_HEADER:
            return -3;
        default:
            return reply->code == expectedCode ? 0 : -4;
    }
}

int IptvExchangeOn(const uint8_t target[4], const IptvMessage* request, IptvReply* reply,
                   int expectedCode, int transport) {
    if (IptvExchangeHandler handler = currentHandler()) {
        return handler(target, request, reply, expectedCode, transport);
    }
    int result = -1;
    DataIoLock();
    IptvFrame frame{nullptr, 0};
    if (IptvEncodeFrame(request, &frame) == 0) {
        DataWrite(target, transport, frame.data, frame.length);
        IptvFreeFrame(&frame);
        // The direct form names the box it talks to, so only that box may connect back.
        const uint8_t* peer = transport == IPTV_TCP ? target : nullptr;
        int check;
        for (;;) {
            IptvWaitReplyFrom(reply, transport, peer);
            check = IptvCheckReply(reply, expectedCode);
            if (check != -4) break;
            releasePayload(reply);
            std::memset(reply, 0, sizeof *reply);
        }
        if (check == 0) {
            result = 0;
        } else {
            IptvLog("command result: %d\n", check);
        }
    }
    DataIoUnlock();
    return result;
}

int IptvExchange(const uint8_t target[4], const IptvMessage* request, IptvReply* reply,
                 int expectedCode) {
    return IptvExchangeOn(target, request, reply, expectedCode, IPTV_TCP);
}

void IptvSetExchangeHandler(IptvExchangeHandler handler) {
    std::lock_guard<std::mutex> lock(g_handlerMutex);
    g_handler = std::move(handler);
}
