// orbelctl firmware upload to many boxes: the selection by one scan, the per-box progress on
// stderr while the batch runs, and the report.
#include "firmware_batch.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "console_run.h"
#include "device/batch_upload.h"
#include "device/device_client.h"
#include "log/logger.h"
#include "net/console.h"
#include "protocol/discovery_request.h"
#include "protocol/value_text.h"
#include "terminal.h"

namespace orbel {

namespace {

const char* kindName(BoxKind kind) { return kind == BoxKind::Tx ? "Tx" : "Rx"; }

BatchTarget targetOf(const DeviceInfo& record) {
    return {addressOf(record), macOf(record),
            decodeNameField(std::span<const uint8_t, kDeviceNameFieldSize>(record.name))};
}

// The boxes selected, all of kind; empty with problem set when the batch must not start.
struct Selected {
    std::vector<BatchTarget> targets;
    BoxKind kind = BoxKind::Rx;
    // The caller must test this and not targets, which may already hold the boxes found before the
    // problem came up.
    std::string problem;
};

Selected everyBoxOf(Console& console, BoxKind kind) {
    Selected s;
    s.kind = kind;
    std::set<std::string> addresses;
    // The first record at an address wins: records at addresses A, A and B give two targets.
    for (const DeviceInfo& record : console.registry().snapshot(kind)) {
        // A box whose answers differ is listed once per answer; it gets the image once.
        if (addresses.insert(formatIpv4(addressOf(record))).second) {
            s.targets.push_back(targetOf(record));
        }
    }
    if (s.targets.empty())
        s.problem = std::string("no ") + kindName(kind) + " box answered the scan";
    return s;
}

// Stops at the first MAC that is shared or did not answer, so one bad MAC keeps the whole batch
// from starting.
Selected boxesByMac(Console& console, const std::vector<Mac>& macs) {
    Selected s;
    std::set<std::string> seen;
    std::set<BoxKind> kinds;
    for (const Mac& mac : macs) {
        // A MAC given twice counts once, so its box is not sent the image twice.
        if (!seen.insert(formatMac(mac)).second) continue;
        // Has to come before the lookup below, which takes the first record that matches and would
        // quietly pick one of several boxes.
        if (const auto shared = console.registry().sharedMac(mac)) {
            s.problem = sharedMacRefusal(*shared);
            return s;
        }
        // Declared outside both loops so that it ends the search across both kinds: further
        // records of the same MAC add no second target.
        bool found = false;
        for (const BoxKind kind : {BoxKind::Tx, BoxKind::Rx}) {
            for (const DeviceInfo& record : console.registry().snapshot(kind)) {
                if (found || macOf(record) != mac) continue;
                s.targets.push_back(targetOf(record));
                kinds.insert(kind);
                s.kind = kind;
                found = true;
            }
        }
        if (!found) {
            s.problem = "no box with MAC " + formatMac(mac) + " answered the scan";
            return s;
        }
    }
    // kind holds that of the last box found, so it speaks for the whole selection only when this
    // set has one member.
    if (kinds.size() > 1) {
        s.problem = "the boxes named are Tx and Rx boxes; one image is for boxes of one kind";
    }
    return s;
}

std::string boxLabel(const BatchTarget& t) {
    return formatMac(t.mac) + " " + formatIpv4(t.ip) + " \"" + terminalText(t.name) + "\"";
}

constexpr int kBarWidth = 20;

std::string bar(uint64_t part, uint64_t whole) {
    // part must not exceed whole, or the count of dashes below turns negative. Multiplying first
    // keeps the fraction: 512 of 1000 gives 10240 / 1000 = 10, half the bar. An empty whole draws
    // a full bar instead of dividing by zero.
    const int fill = whole == 0 ? kBarWidth : static_cast<int>(part * kBarWidth / whole);
    return "[" + std::string(fill, '#') + std::string(kBarWidth - fill, '-') + "]";
}

// What one box's line says after its label: with a bar while the image is on its way.
std::string boxState(const BatchUpload& batch, size_t k) {
    const std::string state = terminalText(batch.stateText(k));
    if (batch.phase(k) != BatchPhase::Uploading) return state;
    return bar(batch.bytesDelivered(k), batch.imageSize()) + " " + state;
}

// The bytes the boxes acknowledged over every box's whole image: rounded down, so 100 % only
// when every box had all of it.
std::string overallLine(const BatchUpload& batch) {
    // Integer division does the rounding: 999 of 1000 bytes shows 99 %. With nothing planned the
    // line says 100 %.
    const uint64_t whole = batch.plannedBytes();
    const uint64_t part = batch.overallBytes();
    return "all: " + bar(part, whole) + " " + std::to_string(whole ? part * 100 / whole : 100) +
           "%, " + std::to_string(batch.finishedCount()) + " of " + std::to_string(batch.size()) +
           " boxes finished, " + std::to_string(part) + " of " + std::to_string(whole) +
           " bytes delivered";
}

// Draws the batch on stderr: every box and the overall line redrawn in place on a terminal,
// otherwise one line whenever a box's line or the overall line changes.
class BatchProgressView {
public:
    // m_shown starts with one empty string per box and one for the overall line, so the first
    // show() finds each line changed and the index stays in range.
    explicit BatchProgressView(const BatchUpload& batch)
        : m_batch(batch), m_terminal(isatty(fileno(cliErr())) != 0), m_shown(batch.size() + 1) {}

    // Runs while batch.run works on another thread, so it relies on BatchUpload's getters being
    // callable during the run.
    void show() {
        std::vector<std::string> lines;
        for (size_t k = 0; k < m_batch.size(); ++k) {
            lines.push_back(boxLabel(m_batch.target(k)) + ": " + boxState(m_batch, k));
        }
        lines.push_back(overallLine(m_batch));
        if (m_terminal) {
            if (lines == m_shown) return;
            // Moves the cursor up over the previous drawing, 4 lines for 3 boxes; the first time
            // there is nothing to go back over. Each line is then cleared before it is written, so
            // a shorter text leaves no tail of the old one.
            if (m_drawn) std::fprintf(cliErr(), "\x1b[%zuA", lines.size());
            for (const std::string& line : lines)
                std::fprintf(cliErr(), "\r\x1b[K%s\n", line.c_str());
        } else {
            // Output to a file or pipe cannot be redrawn, so only the lines that differ from last
            // time are added.
            for (size_t k = 0; k < lines.size(); ++k) {
                if (lines[k] != m_shown[k]) std::fprintf(cliErr(), "%s\n", lines[k].c_str());
            }
        }
        std::fflush(cliErr());
        m_shown = std::move(lines);
        m_drawn = true;
    }

private:
    // Held by reference: the batch must outlive the view.
    const BatchUpload& m_batch;
    bool m_terminal;
    std::vector<std::string> m_shown;
    bool m_drawn = false;
};

}  // namespace

BatchRun runBatchUpload(Console& console, Logger& log, const BatchSelection& selection,
                        std::optional<FirmwareType> type, std::vector<uint8_t> image,
                        const UploadOptions& options, int width) {
    // Both selections read only the registry, so the scan has to fill it first.
    console.scan(kScanAll, 0);
    const Selected selected = selection.allOfKind ? everyBoxOf(console, *selection.allOfKind)
                                                  : boxesByMac(console, selection.macs);
    if (!selected.problem.empty()) return {false, selected.problem};
    const FirmwareType imageType =
        type.value_or(selected.kind == BoxKind::Tx ? FirmwareType::Tx : FirmwareType::Rx);
    // Catches a --type given for the other kind of box, still before a client exists or anything
    // is sent.
    if (kindOf(imageType) != selected.kind) {
        return {false, std::string("the boxes are ") + kindName(selected.kind) +
                           " boxes and the image is for " + kindName(kindOf(imageType)) + " boxes"};
    }

    DeviceClient client = commandClient(console, log);
    BatchUpload batch(selected.targets, imageType, std::move(image), options, width);
    BatchProgressView view(batch);
    view.show();
    // Written by the worker and read by the drawing loop, hence atomic.
    std::atomic<bool> finished{false};
    // run blocks until the batch ends, so it gets its own thread while this one draws. cliStop()
    // is handed in so that a stop request can reach the batch.
    std::thread worker([&] {
        batch.run(client, cliStop());
        finished = true;
    });
    while (!finished) {
        view.show();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The worker uses client, batch and finished by reference, so it must have ended before they
    // go out of scope; destroying a thread that was not joined would also end the program.
    worker.join();
    // The loop may have left before drawing the last changes; this shows the final state.
    view.show();

    for (size_t k = 0; k < batch.size(); ++k) {
        std::fprintf(cliOut(), "%s: %s\n", boxLabel(batch.target(k)).c_str(),
                     boxState(batch, k).c_str());
    }
    const BatchSummary summary = batch.summary();
    std::fprintf(cliOut(), "%s\n", batchSummaryText(summary).c_str());
    std::fflush(cliOut());
    // Success needs every box done. With 3 of 5 done the failure reads "2 of 5 boxes did not
    // upgrade".
    if (summary.done == static_cast<int>(batch.size())) return {true, ""};
    return {false, std::to_string(batch.size() - summary.done) + " of " +
                       std::to_string(batch.size()) + " boxes did not upgrade"};
}

}  // namespace orbel
