// orbelctl firmware: send an image to a box with a progress bar, and read its upgrade state.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console_run.h"
#include "device/batch_upload.h"
#include "device/firmware.h"
#include "device/texts.h"
#include "device_cli.h"
#include "firmware_batch.h"
#include "log/logger.h"
#include "modes/file_access.h"
#include "net/console.h"
#include "protocol/value_text.h"
#include "terminal.h"

namespace orbel {

namespace {

// The upload's arguments and the image read from its file.
struct ImageUpload {
    std::optional<FirmwareType> type;
    std::string file;
    bool noWait = false;
    int pollLimitSeconds = kUpgradePollLimitMs / 1000;
    std::optional<Ipv4> ip;
    std::vector<std::string> macs;
    bool allTx = false;
    bool allRx = false;
    int width = kBatchWidth;
    bool verbose = false;
    std::vector<uint8_t> image;

    UploadOptions options() const {
        UploadOptions o;
        o.waitResult = !noWait;
        o.pollLimitMs = pollLimitSeconds * 1000;
        return o;
    }
};

// Reads the whole image before anything is sent; "" or a usage error. Only a regular file of at
// most the largest image a box takes is read: a device such as /dev/zero or a named pipe is
// refused at once instead of being read for ever.
std::string loadImage(ImageUpload& upload) {
    std::string bytes;
    const FileReadResult read = readRegularFile(upload.file, kMaxFirmwareImageBytes, bytes);
    if (read.code == FileReadCode::Missing) return "cannot read " + upload.file;
    if (!read) return "cannot read " + upload.file + ": " + read.reason;
    if (bytes.empty()) return upload.file + " is empty";
    upload.image.assign(bytes.begin(), bytes.end());
    return "";
}

// The image types by number: CLI11 would show and read a one-byte enum as a character.
const std::map<std::string, int> kFirmwareTypes = {
    {"rx", static_cast<int>(FirmwareType::Rx)},
    {"tx", static_cast<int>(FirmwareType::Tx)},
    {"encoder", static_cast<int>(FirmwareType::Encoder)}};

constexpr int kBarWidth = 30;

// Once the box is writing the image, the whole image has arrived.
uint32_t bytesShown(uint32_t position, uint32_t size, int status) {
    const bool uploaded =
        status == kUpgradeWriting || status == kUpgradeSuccess || status == kUpgradeFailed;
    return uploaded ? size : position;
}

int barFill(uint32_t shown, uint32_t size) {
    return static_cast<int>(static_cast<uint64_t>(shown) * kBarWidth / size);
}

// One line of progress: a bar over the image, the byte position and the status text.
std::string progressLine(uint32_t position, uint32_t size, int status) {
    const uint32_t shown = bytesShown(position, size, status);
    const int fill = barFill(shown, size);
    return "[" + std::string(fill, '#') + std::string(kBarWidth - fill, '-') + "] " +
           std::to_string(shown) + "/" + std::to_string(size) + " bytes  " +
           upgradeStatusText(status, position);
}

// Draws the progress on stderr: redrawn in place on a terminal, otherwise one line whenever
// the bar or the status moves on.
class ProgressBar {
public:
    explicit ProgressBar(uint32_t size) : m_size(size), m_terminal(isatty(fileno(cliErr())) != 0) {}

    void show(uint32_t position, int status) {
        const int fill = barFill(bytesShown(position, m_size, status), m_size);
        if (m_terminal) {
            const std::string line = progressLine(position, m_size, status);
            if (line == m_last) return;
            std::fprintf(cliErr(), "\r%-*s", static_cast<int>(m_last.size()), line.c_str());
            m_last = line;
        } else {
            if (fill == m_fill && status == m_status) return;
            std::fprintf(cliErr(), "%s\n", progressLine(position, m_size, status).c_str());
        }
        m_fill = fill;
        m_status = status;
    }

    void finish() {
        if (m_terminal && !m_last.empty()) std::fputc('\n', cliErr());
    }

private:
    uint32_t m_size;
    bool m_terminal;
    std::string m_last;
    int m_fill = -1;
    int m_status = -1;
};

OperationResult runUpload(DeviceClient& client, const Ipv4& box, const ImageUpload& upload) {
    const auto size = static_cast<uint32_t>(upload.image.size());
    UpgradeProgress progress;
    // The start is shown before the transfer runs: a quick one may be past it at the first look.
    ProgressBar bar(size);
    bar.show(0, kUpgradeUploading);
    std::atomic<bool> finished{false};
    std::thread transfer([&] {
        client.uploadFirmware(box, *upload.type, upload.image, upload.options(), progress);
        finished = true;
    });
    while (!finished) {
        bar.show(progress.position, progress.status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    transfer.join();
    bar.show(progress.position, progress.status);
    bar.finish();

    // The outcome is the status; the transfer's result only says whether chunks went out.
    const std::string result = upgradeStatusText(progress.status, progress.position);
    std::fprintf(cliOut(), "Upgrade Result: %s\n", result.c_str());
    std::fflush(cliOut());
    if (progress.status == kUpgradeSuccess) return {true, {}, ""};
    return {false, {}, result};
}

void fail(int& exitCode, int code, const std::string& message) {
    std::fprintf(cliErr(), "orbelctl firmware upload: %s\n", terminalText(message).c_str());
    exitCode = code;
}

// The arguments that must agree before anything is sent: "" or a usage error.
std::string usageProblem(ImageUpload& upload) {
    if (upload.ip && !upload.type) return "--type is required with --ip";
    if (upload.allTx && upload.type && kindOf(*upload.type) != BoxKind::Tx) {
        return "--all-tx sends a Tx image: --type tx or encoder";
    }
    if (upload.allRx && upload.type && kindOf(*upload.type) != BoxKind::Rx) {
        return "--all-rx sends an Rx image: --type rx";
    }
    return loadImage(upload);
}

// The single form (--ip) reports as every other device operation; the others through the batch.
void runUploadCommand(const CLI::App& sub, ImageUpload& upload, int& exitCode) {
    if (std::string problem = usageProblem(upload); !problem.empty()) {
        return fail(exitCode, 2, problem);
    }
    Logger log(upload.verbose, kVerboseLevel);
    OperationResult result;
    const ConsoleStart start = withConsole(log, interfaceOption(sub), [&](Console& console) {
        if (upload.ip) {
            DeviceClient client = commandClient(console, log);
            result = runUpload(client, *upload.ip, upload);
            return;
        }
        BatchSelection selection;
        if (upload.allTx || upload.allRx)
            selection.allOfKind = upload.allTx ? BoxKind::Tx : BoxKind::Rx;
        for (const std::string& text : upload.macs) selection.macs.push_back(*parseMac(text));
        const BatchRun run =
            runBatchUpload(console, log, selection, upload.type, std::move(upload.image),
                           upload.options(), upload.width);
        result = {run.allDone, {}, run.failure};
    });
    if (!start) return fail(exitCode, 1, startFailure(start));
    if (!result.ok) {
        return fail(exitCode, 1,
                    result.failure.empty() ? "the box did not answer or refused" : result.failure);
    }
}

void addUploadCommand(CLI::App& firmware, int& exitCode) {
    auto upload = std::make_shared<ImageUpload>();
    CLI::App* sub = firmware.add_subcommand(
        "upload",
        "Send a firmware image to a box, or to many boxes of one kind several at once, and "
        "follow each upgrade to its result");
    sub->group(kDeviceGroup);
    CLI::Option_group* boxes = sub->add_option_group("boxes", "the boxes, by exactly one of");
    boxes->require_option(1);
    boxes
        ->add_option_function<std::string>(
            "--ip", [upload](const std::string& text) { upload->ip = *parseIpv4(text); },
            "one box's IPv4 address (direct form)")
        ->check(ipv4Validator());
    boxes->add_option("--mac", upload->macs, "boxes found by a scan, by MAC; repeat for more")
        ->allow_extra_args(false)
        ->check(macValidator());
    boxes->add_flag("--all-tx", upload->allTx, "every Tx box a scan finds");
    boxes->add_flag("--all-rx", upload->allRx, "every Rx box a scan finds");
    sub->add_option_function<int>(
           "--type", [upload](int type) { upload->type = static_cast<FirmwareType>(type); },
           "rx: receiver firmware; tx: transmitter package (.pkg); encoder: video encoder "
           "image (.bin). Required with --ip; otherwise the boxes' kind gives rx or tx")
        ->transform(CLI::CheckedTransformer(kFirmwareTypes));
    sub->add_option("FILE", upload->file, "the image file")->required()->transform(pathArgument());
    sub->add_flag("--no-wait", upload->noWait,
                  "end once the last chunk is acknowledged, without reading the box's upgrade "
                  "state; the result is then reported as success");
    sub->add_option("--poll-limit", upload->pollLimitSeconds,
                    "seconds to keep reading the upgrade state before giving up (default 300)")
        ->check(CLI::Range(1, 86400));
    sub->add_option(
           "--width", upload->width,
           "boxes served at once by --mac or --all-* (default " + std::to_string(kBatchWidth) + ")")
        ->check(CLI::Range(1, 64));
    sub->add_flag("-v,--verbose", upload->verbose, "show the console's diagnostic lines");
    sub->callback([sub, upload, &exitCode] { runUploadCommand(*sub, *upload, exitCode); });
}

}  // namespace

void addFirmwareCommands(CLI::App& app, int& exitCode) {
    CLI::App* firmware = app.add_subcommand("firmware", "Firmware transfer to a box");
    firmware->group(kDeviceGroup);
    firmware->require_subcommand(1);
    addUploadCommand(*firmware, exitCode);

    // One code for both kinds; scripts written when --kind was needed still run.
    addOperation(
        *firmware, exitCode,
        {"state", "Read a box's upgrade state", Addressing::ByIp, KindOption::Ignored, true},
        [](DeviceClient& client, const BoxTarget& t) {
            return shown(client.upgradeStatus(t.ip()), [](int state) {
                return codedReading(state, upgradeStatusText(state, 0).c_str());
            });
        });
}

}  // namespace orbel
