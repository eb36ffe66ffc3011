/*
 * Carries out restore plans on the boxes in three passes. The first sends the ordinary settings of
 * each ready plan, the second sends the network settings and restarts the boxes that acknowledged
 * one, and the third waits for the restarted boxes to come back. Each pass fills in the same
 * BoxReport, which starts with the first pass and gets the new address in the last. Plans that are
 * not ready get no report.
 */
#include "backup/restore_apply.h"

#include "net/registry.h"

namespace orbel {

namespace {

bool stopped(const ApplyOptions& options) {
    return options.stop != nullptr && options.stop->load();
}

// The plan must have a wanted value for each change it lists, because the optionals are
// dereferenced here without a test.
CheckedChange send(DeviceClient& client, const BoxPlan& plan, const SettingChange& change) {
    const BoxPlace place{plan.box.mac, plan.box.address, plan.box.kind};
    switch (change.what) {
        case SettingChange::What::Name:
            return setNameChecked(client, place.mac, *plan.wanted.name);
        case SettingChange::What::Network: {
            const NetworkAddress& n = *plan.wanted.network;
            IpConfig config{};
            std::copy(n.address.octets.begin(), n.address.octets.end(), config.ip);
            std::copy(n.netmask.octets.begin(), n.netmask.octets.end(), config.netmask);
            std::copy(n.gateway.octets.begin(), n.gateway.octets.end(), config.gateway);
            // The restart that follows tells whether the box took it.
            return checkChange(client.setIpConfig(place.mac, config), nullptr);
        }
        case SettingChange::What::Number:
            break;
    }
    // Reads as wanted.*(number->field): the row's member pointer picks the value to send out of
    // the wanted settings.
    return sendChecked(*change.number, client, place, *(plan.wanted.*change.number->field));
}

// Which changes of one side the box acknowledged.
struct Acknowledged {
    // Decides whether the box is restarted at all; the two flags below only help to tell where it
    // will answer afterwards.
    bool any = false;
    bool network = false;  // address, netmask and gateway
    bool dhcp = false;
};

// Sends the plan's changes of one side (network or not) and records them in report.
Acknowledged sendChanges(DeviceClient& client, const BoxPlan& plan, bool network,
                         const ApplyOptions& options, BoxReport& report) {
    Acknowledged acknowledged;
    for (const SettingChange& change : plan.changes) {
        if (change.network() != network) continue;
        // Once stopped, nothing more is sent, but each remaining change still gets an outcome, so
        // the report stays complete.
        ChangeOutcome outcome{change.text, {}};
        if (!stopped(options)) outcome.change = send(client, plan, change);
        if (outcome.applied()) {
            acknowledged.any = true;
            if (change.what == SettingChange::What::Network) acknowledged.network = true;
            if (change.what == SettingChange::What::Name) report.nameSet = plan.wanted.name;
            // Comparing member pointers identifies the table row without relying on its key text.
            if (change.number && change.number->field == &BoxSettings::dhcp) {
                acknowledged.dhcp = true;
            }
            if (change.number && change.number->field == &BoxSettings::groupId) {
                report.groupIdSet = int(*plan.wanted.groupId);
            }
            if (change.number && change.number->field == &BoxSettings::deviceId) {
                report.deviceIdSet = int(*plan.wanted.deviceId);
            }
        }
        report.outcomes.push_back(std::move(outcome));
    }
    return acknowledged;
}

// Where the box answers after its restart: with DHCP off at the address it was given (or kept);
// otherwise only a scan can tell.
std::optional<Ipv4> addressAfterRestart(const BoxPlan& plan, const Acknowledged& set) {
    // A change the box did not acknowledge is taken as not made, so its current value counts
    // instead.
    const std::optional<int64_t> dhcp = set.dhcp ? plan.wanted.dhcp : plan.current.dhcp;
    // An empty optional also differs from 0, so a DHCP setting that was not read gives no address,
    // just like DHCP on.
    if (dhcp != 0) return std::nullopt;
    const std::optional<NetworkAddress>& network =
        set.network ? plan.wanted.network : plan.current.network;
    if (!network) return std::nullopt;
    return network->address;
}

}  // namespace

bool BoxReport::allDone() const {
    for (const ChangeOutcome& outcome : outcomes) {
        if (!outcome.applied()) return false;
    }
    // A box that needed no restart passes on its outcomes alone. After a restart, the command must
    // have been accepted and the box seen again.
    if (rebootSent && (reboot != DeviceStatus::Ok || !returned || !*returned)) return false;
    return true;
}

std::vector<BoxReport> applyPlans(DeviceClient& client, const std::vector<BoxPlan>& plans,
                                  const ApplyOptions& options, DeviceRegistry* registry) {
    std::vector<BoxReport> reports;
    std::vector<const BoxPlan*> ready;
    for (const BoxPlan& plan : plans) {
        if (plan.verdict != BoxPlan::Verdict::Ready) continue;
        // ready and reports grow together, so index i means the same box in both, and in awaited
        // below. The pointers refer into plans, which must not change during the call.
        ready.push_back(&plan);
        BoxReport report;
        report.box = plan.box;
        report.title = plan.title();
        sendChanges(client, plan, false, options, report);
        if (options.progress) options.progress(report.title);
        reports.push_back(std::move(report));
    }
    // Network settings last, and the restarts they need all sent before any box is awaited,
    // so that the boxes restart side by side.
    std::vector<std::optional<ReturnPlace>> awaited(ready.size());
    for (size_t i = 0; i < ready.size(); ++i) {
        BoxReport& report = reports[i];
        const Acknowledged set = sendChanges(client, *ready[i], true, options, report);
        // With no acknowledged network change there is nothing to restart for. A stop also holds
        // back the restart, so settings already taken wait for the box's next one.
        if (!set.any || stopped(options)) continue;
        report.rebootSent = true;
        report.reboot = client.reboot(report.box.mac).status;
        if (report.reboot == DeviceStatus::Ok) {
            awaited[i] = ReturnPlace{addressAfterRestart(*ready[i], set), report.box.mac};
        }
    }
    for (size_t i = 0; i < ready.size(); ++i) {
        if (!awaited[i]) continue;
        BoxReport& report = reports[i];
        report.returned = waitForReturn(client, *awaited[i], options.wait);
        if (*report.returned) {
            // The address the box was actually found at replaces the old one, in the report and,
            // if one was given, in the registry.
            report.box.address = report.returned->address;
            if (registry != nullptr)
                moveRegisteredBox(*registry, report.box.mac, report.box.address);
        }
    }
    return reports;
}

}  // namespace orbel
