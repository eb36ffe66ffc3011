/*
 * Words plans and reports for the operator, without touching a box or keeping state. planText()
 * describes what would be done, reportText() what was done. Both build indented lines per box
 * through shown() while counting, then add a summary that bypasses show because it holds only
 * numbers and fixed words.
 */
#include "backup/restore_text.h"

namespace orbel {

namespace {

// The line break is added after show has run, so a filter for control characters cannot alter it.
std::string shown(LineShow show, const std::string& line) {
    return (show ? show(line) : line) + "\n";
}

// Any fate not tested here, ReadBack among them, brings its own wording from change.text().
std::string outcomeWord(const CheckedChange& change) {
    if (change.fate == ChangeFate::Applied) return "done";
    if (change.fate == ChangeFate::NotSent) return "not sent";
    if (change.fate != ChangeFate::Refused && change.fate != ChangeFate::Unacknowledged) {
        return change.text();
    }
    return std::string("not acknowledged (") + statusText(change.status) + ")";
}

// A restart has a status but no fate; the words match those for changes so that the lines read
// alike.
std::string outcomeWord(DeviceStatus status) {
    switch (status) {
        case DeviceStatus::Ok:
            return "done";
        case DeviceStatus::NotSent:
            return "not sent";
        default:
            break;
    }
    return std::string("not acknowledged (") + statusText(status) + ")";
}

// Zero takes the plural: "0 changes", "1 change".
std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// True for an empty list as well.
bool allReady(const std::vector<BoxPlan>& plans) {
    for (const BoxPlan& plan : plans) {
        if (plan.verdict != BoxPlan::Verdict::Ready) return false;
    }
    return true;
}

std::string planText(const std::vector<BoxPlan>& plans, LineShow show) {
    std::string text;
    size_t changes = 0, ready = 0;
    for (const BoxPlan& plan : plans) {
        text += shown(show, plan.title() + ": " + plan.verdictText());
        for (const SettingChange& change : plan.changes) text += shown(show, "  " + change.text);
        for (const std::string& label : plan.unread) {
            text += shown(show, "  (" + label + " could not be read)");
        }
        if (plan.verdict == BoxPlan::Verdict::Ready) ++ready;
        // Plans that are not Ready add nothing, since planOne() leaves their changes empty. Three
        // plans, two of them Ready with four changes together, end in "4 changes to 2 boxes; 1 box
        // left alone".
        changes += plan.changes.size();
    }
    text += count(changes, "change", "changes") + " to " + count(ready, "box", "boxes");
    if (ready != plans.size())
        text += "; " + count(plans.size() - ready, "box", "boxes") + " left alone";
    return text + "\n";
}

std::string reportText(const std::vector<BoxReport>& reports, const std::vector<BoxPlan>& plans,
                       LineShow show) {
    std::string text;
    size_t done = 0, failed = 0, readBack = 0;
    for (const BoxReport& report : reports) {
        // A box with no outcomes gets no heading.
        if (report.outcomes.empty()) continue;
        text += shown(show, report.title + ":");
        for (const ChangeOutcome& outcome : report.outcomes) {
            text += shown(show, "  " + outcomeWord(outcome.change) + ": " + outcome.text);
            // The conditional yields the counter itself, so the increment lands in done or failed.
            ++(outcome.applied() ? done : failed);
            // Counted in addition to done or failed, not instead, as the summary shows it in
            // brackets behind the done count.
            if (outcome.change.fate == ChangeFate::ReadBack) ++readBack;
        }
        if (report.rebootSent) {
            std::string line = "  restart: " + outcomeWord(report.reboot);
            // Empty unless the box was awaited, and then the line ends with the restart's own
            // outcome.
            if (report.returned) line += ", " + report.returned->description();
            text += shown(show, line);
        }
    }
    size_t alone = 0;
    // Boxes left alone are taken from plans, which must therefore be the ones the reports came
    // from.
    for (const BoxPlan& plan : plans) {
        if (plan.verdict == BoxPlan::Verdict::Ready) continue;
        text += shown(show, plan.title() + ": " + plan.verdictText() + ", left alone");
        ++alone;
    }
    text += count(done, "change", "changes") + " done";
    if (readBack > 0) {
        text += " (" + std::to_string(readBack) + " applied, acknowledgement lost; read back)";
    }
    text += ", " + std::to_string(failed) + " not done";
    if (alone > 0) text += "; " + count(alone, "box", "boxes") + " left alone";
    return text + "\n";
}

}  // namespace orbel
