// orbel-boxsim: many virtual extender boxes in one process, for tests and demonstrations.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "emulator/engine.h"
#include "protocol/value_text.h"

namespace {

// Written by the signal handler and polled by the emulator's supervisor loop, which then shuts the
// threads down in order.
std::atomic<bool> g_stop{false};

// Does nothing but store to an atomic, because little else is allowed inside a signal handler.
void onSignal(int) { g_stop.store(true); }

}  // namespace

// Turns the command line into a list of boxes and runs them. Exit code 2 means a bad value or box
// list found here, 1 that the emulator could not start, 0 a normal end; CLI11 picks its own codes
// for options it rejects.
int main(int argc, char** argv) {
    using namespace orbel;
    using namespace orbel::boxsim;
    CLI::App app{"orbel-boxsim - emulated Zelvan Orbel extender boxes"};
    SimOptions options;
    // -1 stands for "not given", which keeps an explicit 0 apart from the default chosen after
    // parsing.
    int txCount = -1, rxCount = -1;
    std::string firstIp = "10.77.1.1";
    std::string configPath;
    // The fault and behaviour options write into this box through the two references below. It is
    // then handed to both the generated boxes and the box list, so it must be complete before
    // either is built.
    BoxState prototype;
    BoxFaults& faults = prototype.faults;
    BoxBehaviour& behaviour = prototype.behaviour;
    std::string dhcpPool;
    app.add_option("--tx", txCount, "number of generated Tx boxes (default 2, 0 with --config)")
        ->check(CLI::Range(0, 60000));
    app.add_option("--rx", rxCount, "number of generated Rx boxes (default 2, 0 with --config)")
        ->check(CLI::Range(0, 60000));
    app.add_option("--first-ip", firstIp, "address of the first box; the rest follow it")
        ->capture_default_str();
    app.add_option("--config", configPath, "box list file (see emulator/README.md)");
    app.add_option("--log", options.logPath, "append the log here instead of standard output");
    app.add_option("--log-level", options.logLevel, "0 nothing, 1 received packets, 2 also answers")
        ->check(CLI::Range(0, 2))
        ->capture_default_str();
    app.add_option("--ready-file", options.readyFile, "file written once the sockets are bound");
    app.add_option("--duration", options.durationSec,
                   "stop by itself after this many seconds (0: on SIGTERM)");
    app.add_flag("--list-addresses", options.listAddresses,
                 "print every box address (also second ones), one a line, and exit");
    app.add_option("--watch-pid", options.watchPid, "stop once the process with this id has ended");
    app.add_option("--seed", options.seed, "seed of the drop and jitter randomness")
        ->capture_default_str();
    app.add_flag("--silent", faults.silent, "fault: never answer");
    app.add_option("--delay", faults.delayMs, "fault: answer after this many ms")
        ->check(CLI::Range(0, 60000));
    app.add_option("--jitter", faults.jitterMs, "fault: plus 0..this many ms")
        ->check(CLI::Range(0, 60000));
    app.add_option("--drop", faults.dropRate, "fault: share of answers left out (0..1)")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--ignore", faults.ignoreRate,
                   "fault: share of requests lost before the box sees them (0..1)")
        ->check(CLI::Range(0.0, 1.0));
    app.add_flag("--bad-header", faults.badHeaderSum, "fault: wrong header checksum");
    app.add_flag("--bad-payload", faults.badPayloadSum, "fault: wrong payload checksum");
    app.add_flag("--wrong-code-first", faults.wrongCodeFirst,
                 "fault: send a frame with another code first");
    app.add_flag("--no-envelope", faults.noEnvelope, "fault: answer with the bare frame");
    app.add_flag("--changing-discovery", faults.changingDiscovery,
                 "fault: every discovery answer differs");
    // Read as an int and narrowed after parsing. The range check keeps given values within a byte,
    // and 0 remains when the option is absent.
    int statusByte = 0;
    app.add_option("--status", statusByte,
                   "fault: every status byte of an answer carries this value (1..255)")
        ->check(CLI::Range(1, 255));
    app.add_flag("--short", faults.shortReplies, "fault: answers lose their last payload byte");
    app.add_flag("--empty-answers", faults.emptyAnswers,
                 "fault: command answers carry no payload (frame length 1)");
    app.add_flag("--unacknowledged-sets", faults.unacknowledgedSets,
                 "fault: setters take effect, never acknowledged");
    app.add_option("--reboot-ms", behaviour.rebootMs,
                   "silence after a reboot or factory reset (default 3000)")
        ->check(CLI::Range(0, 600000));
    app.add_option("--upgrade-ms", behaviour.upgradeMs,
                   "how long a box writes a received image, state 1 (default 1500)")
        ->check(CLI::Range(0, 600000));
    app.add_flag("--upgrade-fails", behaviour.upgradeFails, "upgrades end in state 3");
    app.add_option("--chunk-delay-first", behaviour.firstChunkDelayMs,
                   "the first chunk of an upload is acknowledged this many ms late")
        ->check(CLI::Range(0, 60000));
    // Kept as text here and taken apart after parsing, like the DHCP pool, so that a malformed
    // value gets its own message.
    std::string refusedChunk;
    app.add_option("--refuse-chunk", refusedChunk,
                   "N:STATUS or last:STATUS: that chunk of an upload is refused with STATUS");
    app.add_option("--dhcp-pool", dhcpPool,
                   "FIRST-LAST: addresses DHCP hands out (default 10.77.250.1-10.77.250.16)");
    // Returns from main on --help or a rejected option. The variables bound above hold their final
    // values only after this line.
    CLI11_PARSE(app, argc, argv);
    faults.statusByte = static_cast<uint8_t>(statusByte);
    // An empty string means the option was not given, and the behaviour keeps its default.
    if (!refusedChunk.empty() && !parseChunkRefusal(refusedChunk, &behaviour)) {
        std::fprintf(stderr, "orbel-boxsim: bad --refuse-chunk '%s' (N:STATUS or last:STATUS)\n",
                     refusedChunk.c_str());
        return 2;
    }
    if (!dhcpPool.empty() && !parseDhcpPool(dhcpPool, &options.dhcpPool)) {
        std::fprintf(stderr, "orbel-boxsim: bad --dhcp-pool '%s' (FIRST-LAST)\n", dhcpPool.c_str());
        return 2;
    }

    const std::optional<Ipv4> first = parseIpv4(firstIp);
    if (!first) {
        std::fprintf(stderr, "orbel-boxsim: bad --first-ip '%s'\n", firstIp.c_str());
        return 2;
    }
    Ipv4 nextIp = *first;
    // With no options there are 2 Tx and 2 Rx boxes. With --config alone both counts are 0, so
    // only the listed boxes exist; --config with --tx 3 gives 3 Tx, no generated Rx and the listed
    // ones.
    const int tx = txCount >= 0 ? txCount : (configPath.empty() ? 2 : 0);
    const int rx = rxCount >= 0 ? rxCount : (configPath.empty() ? 2 : 0);
    // Tx boxes go into the list before Rx boxes, and both calls also get the number of Tx boxes.
    addGeneratedBoxes(BoxKind::Tx, tx, tx, prototype, nextIp, &options.boxes);
    addGeneratedBoxes(BoxKind::Rx, rx, tx, prototype, nextIp, &options.boxes);
    if (!configPath.empty()) {
        std::ifstream in(configPath);
        if (!in) {
            std::fprintf(stderr, "orbel-boxsim: cannot read %s\n", configPath.c_str());
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        // The listed boxes join the generated ones in the same list, with the command line's
        // faults and behaviour as their starting point. A bad file ends the program before any
        // socket is opened.
        const ConfigResult r = loadBoxConfig(text.str(), prototype, nextIp, &options.boxes);
        if (!r) {
            std::fprintf(stderr, "orbel-boxsim: %s: %s\n", configPath.c_str(), r.message.c_str());
            return 2;
        }
    }
    // Runs once, after the last box has been added, because it works on the complete list.
    finishBoxes(options.seed, &options.boxes);

    // Leaves before any socket is bound, so a script can ask for the addresses and set them up
    // before the real start. The options should match those of the later run, or the list may
    // differ.
    if (options.listAddresses) {
        for (const Ipv4& ip : boxAddresses(options.boxes))
            std::printf("%s\n", formatIpv4(ip).c_str());
        return 0;
    }
    // Both signals lead to the same orderly stop. They are installed only now, so during the setup
    // above a signal still ends the process at once.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    // Blocks until a signal, the duration or the end of the watched process stops the emulator.
    return runBoxSim(options, g_stop);
}
