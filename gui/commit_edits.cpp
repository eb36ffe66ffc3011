#include "gui/commit_edits.h"

#include <algorithm>

namespace orbel {

namespace {

// The first maxLines commands of all, and how many more there are.
int keepFirst(const std::vector<IdentityCommand>& all, std::vector<IdentityCommand>& kept,
              int maxLines) {
    const int shown = std::min(static_cast<int>(all.size()), maxLines);
    kept.assign(all.begin(), all.begin() + shown);
    return static_cast<int>(all.size()) - shown;
}

}  // namespace

QString updateWarningText(const UpdateResult& result, int maxLines) {
    // Each list is cut on its own, and its count of further lines follows it.
    UpdateResult failedOnly;
    const int moreFailed = keepFirst(result.failed, failedOnly.failed, maxLines);
    QString text = QString::fromStdString(updateFailureText(failedOnly));
    if (moreFailed > 0) text += QString("\n... and %1 more").arg(moreFailed);
    if (result.cancelled) {
        UpdateResult skippedOnly;
        skippedOnly.cancelled = true;
        const int moreSkipped = keepFirst(result.skipped, skippedOnly.skipped, maxLines);
        if (!text.isEmpty()) text += "\n";
        text += QString::fromStdString(updateFailureText(skippedOnly));
        if (moreSkipped > 0) text += QString("\n... and %1 more").arg(moreSkipped);
    }
    return text;
}

}  // namespace orbel
