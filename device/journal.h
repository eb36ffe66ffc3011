#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "device/result.h"
#include "protocol/address.h"

namespace orbel {

class DeviceRegistry;
class Logger;

// One command exchange of the console with a box, as the operator reads it afterwards.
struct JournalEntry {
    std::chrono::system_clock::time_point time;  // when the command was sent
    BoxAddress addressed;                        // how the command named the box
    // What is known of the box besides: its address and MAC from the list of found boxes, its
    // kind from the command or that list.
    std::optional<Ipv4> address;
    std::optional<Mac> mac;
    std::optional<BoxKind> kind;
    std::string command;  // in the operator's words: "set group id 5", "read name", "reboot"
    std::string result;   // "acknowledged", "answered", "no answer", "refused", ...
    bool succeeded = false;
    bool reading = false;  // the command only read from the box
};

// "Rx 10.77.1.20 (024F0A4D0105)", "Tx 10.77.1.5", "box 024F0A4D0105": what is known of the box.
std::string journalBoxText(const JournalEntry& entry);
// The entry as one line: "set group id 5 to Rx 10.77.1.20 (024F0A4D0105): acknowledged".
std::string journalLine(const JournalEntry& entry);
// The result of a command that ended with status: "acknowledged" or "answered" on success.
std::string journalResultText(DeviceStatus status, bool reading);
// The time as local "2026-12-16 09:44:26.123".
std::string journalTimeText(std::chrono::system_clock::time_point time);

// Where DeviceClient reports each command it has sent. record is called on the thread that ran
// the command, from many threads at once, so an implementation guards what it shares.
class CommandJournal {
public:
    virtual ~CommandJournal() = default;
    virtual void record(const JournalEntry& entry) = 0;
};

// Where DeviceClient's entries go: the journal, the found boxes that complete what an entry
// knows of its box, and the log that gets each entry as an info line. Empty without a journal.
struct JournalSink {
    CommandJournal* journal = nullptr;
    const DeviceRegistry* boxes = nullptr;
    Logger* log = nullptr;

    explicit operator bool() const { return journal != nullptr; }
    // Completes the entry's box from boxes, logs its line and hands it to the journal.
    void record(JournalEntry entry) const;
};

}  // namespace orbel
