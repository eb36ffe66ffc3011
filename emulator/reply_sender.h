#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <vector>

#include "emulator/closing_connections.h"
#include "emulator/event_log.h"
#include "protocol/address.h"

namespace orbel::boxsim {

// An answer on its way out: when it is due, over which transport, from which box to where.
struct Outgoing {
    std::chrono::steady_clock::time_point at{};
    bool tcp = false;
    Ipv4 from;
    Ipv4 to;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
};

// Sends the boxes' answers, each from the box address it names (`from`): over UDP through the
// emulator's socket, over TCP by a connection to the console's listener. Answers not yet due wait
// until run() sends them, in the order they are due (and queued).
class ReplySender {
public:
    // udpSocket is the emulator's bound UDP socket; it stays the caller's.
    ReplySender(int udpSocket, EventLog& log) : m_udp(udpSocket), m_log(log) {}
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;

    // Sends at once on the calling thread; an empty answer sends nothing.
    void send(const Outgoing& answer);
    // Hands answers to run(), to go out when due.
    void queue(std::vector<Outgoing> answers);
    // Sends queued answers as they fall due and closes reply connections the console has
    // closed, until done is set and wake() has been called (or an idle poll notices).
    void run(const std::atomic<bool>& done);
    // Ends a wait in run() at once.
    void wake();

private:
    struct Queued {
        Outgoing answer;
        uint64_t seq;
        // The earliest due first; equal times in the order queued.
        bool operator>(const Queued& other) const {
            return answer.at != other.answer.at ? answer.at > other.answer.at : seq > other.seq;
        }
    };

    void sendUdp(const Outgoing& answer);
    void sendTcp(const Outgoing& answer);
    int startConnect(const Outgoing& answer);
    int connectBack(const Outgoing& answer);

    int m_udp;
    EventLog& m_log;
    ClosingConnections m_closing;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::priority_queue<Queued, std::vector<Queued>, std::greater<Queued>> m_queue;
    uint64_t m_seq = 0;
};

}  // namespace orbel::boxsim
