#pragma once

#include <string>
#include <string_view>

namespace orbel {

// The outcome of replacing a file.
struct FileReplaceResult {
    bool ok = false;
    std::string error;   // why it failed; the file at the path is then unchanged
    std::string keptAs;  // where the previous file was kept, when asked to keep it
};

// The file that replacing path replaces: path itself, or where its symbolic links lead, so that
// a link stays a link. "" with error set when something other than a regular file is there (a
// folder, named pipe, device, socket or an endless chain of links): that is never replaced.
std::string replacementTarget(const std::string& path, std::string& error);

// Replaces the file at path with bytes so that readers see either the old or the whole new
// file: a temporary file in the same folder, flushed to disk, then renamed over the path. A
// symbolic link at path keeps being one: the file it leads to is replaced (replacementTarget).
// The folder is created when missing. With keepOld, the current file is first kept beside it
// under a dated name, and the replacement fails rather than lose it.
FileReplaceResult replaceFileAtomically(const std::string& path, std::string_view bytes,
                                        bool keepOld);

}  // namespace orbel
