/*
 * Turns command exchanges into journal entries and readable text. JournalSink::record fills in
 * what the registry knows of the box, then logs the entry through journalLine, which builds on
 * journalBoxText, and last hands it to the journal. journalResultText and journalTimeText supply
 * the wording of a result and of a time.
 */
#include "device/journal.h"

#include <cstdio>
#include <ctime>

#include "log/logger.h"
#include "net/registry.h"
#include "protocol/value_text.h"

namespace orbel {

std::string journalBoxText(const JournalEntry& entry) {
    const Ipv4* ip = std::get_if<Ipv4>(&entry.addressed);
    const Mac* mac = std::get_if<Mac>(&entry.addressed);
    // The address or MAC the command itself used wins; the looked-up one only fills the gap. Both
    // pointers refer into entry, so they must not outlive it.
    if (ip == nullptr && entry.address) ip = &*entry.address;
    if (mac == nullptr && entry.mac) mac = &*entry.mac;
    std::string text = entry.kind ? (*entry.kind == BoxKind::Tx ? "Tx" : "Rx") : "box";
    if (ip != nullptr) text += " " + formatIpv4(*ip);
    if (mac != nullptr) {
        text += ip != nullptr ? " (" + formatMac(*mac) + ")" : " " + formatMac(*mac);
    }
    return text;
}

std::string journalLine(const JournalEntry& entry) {
    return entry.command + (entry.reading ? " from " : " to ") + journalBoxText(entry) + ": " +
           entry.result;
}

std::string journalResultText(DeviceStatus status, bool reading) {
    switch (status) {
        case DeviceStatus::Ok:
            return reading ? "answered" : "acknowledged";
        case DeviceStatus::NoReply:
            return "no answer";
        case DeviceStatus::BadReply:
            return "unusable answer";
        case DeviceStatus::Refused:
            return "refused";
        case DeviceStatus::NoValue:
            return "answered without a value";
        case DeviceStatus::UnknownBox:
            return "no box with this MAC answered";
        case DeviceStatus::NotSent:
            break;
    }
    return "not sent";
}

void JournalSink::record(JournalEntry entry) const {
    if (journal == nullptr) return;
    if (const std::optional<DeviceInfo> record =
            boxes != nullptr ? boxes->find(entry.addressed) : std::nullopt) {
        // Only empty fields are filled, so what the command already stated is kept. This must come
        // before the logging, which reads these fields.
        if (!entry.address) entry.address = addressOf(*record);
        if (!entry.mac) entry.mac = macOf(*record);
        if (!entry.kind) entry.kind = kindOf(*record);
    }
    // The line is an argument, not the format, so a percent sign in it is printed as it stands.
    if (log != nullptr) log->info("command: %s", journalLine(entry).c_str());
    journal->record(entry);
}

std::string journalTimeText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char withMillis[40];
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified; the
    // explicit length then prints nothing from it. Adding 1000 before the remainder keeps the
    // milliseconds in 0 to 999: 123 stays 123, -250 becomes 750.
    std::snprintf(withMillis, sizeof withMillis, "%.*s.%03d", static_cast<int>(length), text,
                  static_cast<int>((millis.count() + 1000) % 1000));
    return withMillis;
}

}  // namespace orbel
