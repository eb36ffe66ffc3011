#include "gui/commit_edits.h"

#include <algorithm>

namespace orbel {

namespace {

// The first maxLines items of all, and how many more there are.
template <typename Item>
int keepFirst(const std::vector<Item>& all, std::vector<Item>& kept, int maxLines) {
    const int shown = std::min(static_cast<int>(all.size()), maxLines);
    kept.assign(all.begin(), all.begin() + shown);
    return static_cast<int>(all.size()) - shown;
}

void appendPart(QString& text, const UpdateResult& part, int more) {
    const QString partText = QString::fromStdString(updateFailureText(part));
    if (partText.isEmpty()) return;
    if (!text.isEmpty()) text += "\n";
    text += partText;
    if (more > 0) text += QString("\n... and %1 more").arg(more);
}

}  // namespace

QString updateWarningText(const UpdateResult& result, int maxLines) {
    // Each list is cut on its own, and its count of further lines follows it.
    QString text;
    UpdateResult failedOnly;
    const int moreFailed = keepFirst(result.failed, failedOnly.failed, maxLines);
    appendPart(text, failedOnly, moreFailed);
    UpdateResult rejectedOnly;
    const int moreRejected = keepFirst(result.rejected, rejectedOnly.rejected, maxLines);
    appendPart(text, rejectedOnly, moreRejected);
    UpdateResult sharedOnly;
    const int moreShared = keepFirst(result.shared, sharedOnly.shared, maxLines);
    appendPart(text, sharedOnly, moreShared);
    if (result.cancelled) {
        UpdateResult skippedOnly;
        skippedOnly.cancelled = true;
        const int moreSkipped = keepFirst(result.skipped, skippedOnly.skipped, maxLines);
        appendPart(text, skippedOnly, moreSkipped);
    }
    return text;
}

}  // namespace orbel
