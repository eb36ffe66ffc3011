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
    UpdateResult listed;
    listed.cancelled = result.cancelled;
    const int moreFailed = keepFirst(result.failed, listed.failed, maxLines);
    const int moreSkipped = keepFirst(result.skipped, listed.skipped, maxLines);
    // The counts go after the list they belong to.
    QString text;
    const QString failedText = QString::fromStdString(updateFailureText({{}, listed.failed, {}, false}));
    if (!failedText.isEmpty()) {
        text = failedText;
        if (moreFailed > 0) text += QString("\n... and %1 more").arg(moreFailed);
    }
    if (listed.cancelled) {
        UpdateResult skippedOnly;
        skippedOnly.skipped = listed.skipped;
        skippedOnly.cancelled = true;
        if (!text.isEmpty()) text += "\n";
        text += QString::fromStdString(updateFailureText(skippedOnly));
        if (moreSkipped > 0) text += QString("\n... and %1 more").arg(moreSkipped);
    }
    return text;
}

}  // namespace orbel
