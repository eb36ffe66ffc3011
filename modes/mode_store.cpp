#include "modes/mode_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <utility>

#include "log/logger.h"
#include "modes/atomic_file.h"
#include "modes/file_access.h"
#include "modes/file_lock.h"
#include "protocol/value_text.h"

namespace orbel {

namespace {

namespace fs = std::filesystem;

// Comments, processing instructions and a DOCTYPE written by hand survive a rewrite.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration |
                                 pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi;
// One line, no whitespace between elements, no declaration added.
constexpr unsigned kSaveFlags = pugi::format_raw | pugi::format_no_declaration;

constexpr const char* kNodeAttributes[4] = {"id", "name", "chanel", "mac"};

enum class LoadState {
    Loaded,
    Missing,
    Unreadable,  // cannot be read or parsed: a save starts a new file and keeps this one beside
    Refused,     // not a regular file, or too large: left alone by every operation
};

struct Load {
    LoadState state;
    std::string message;
};

std::string cannotRead(const std::string& path, const std::string& reason) {
    return "The mode file " + path + " cannot be read: " + reason + ".";
}

Load loadModeFile(const std::string& path, pugi::xml_document& doc, Logger& log) {
    std::string bytes;
    const FileReadResult read = readRegularFile(path, kMaxModeFileBytes, bytes);
    if (!read) {
        // No mode file yet is the usual first start, not a problem.
        const bool missing = read.code == FileReadCode::Missing;
        log.log(missing ? LogLevel::Debug : LogLevel::Warning, "XMLTEST faild!!");
        if (missing) return {LoadState::Missing, {}};
        return {read.code == FileReadCode::Failed ? LoadState::Unreadable : LoadState::Refused,
                cannotRead(path, read.reason)};
    }
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.data(), bytes.size(), kParseFlags, pugi::encoding_auto);
    if (!parsed) {
        log.warning("XMLTEST faild!!");
        doc.reset();
        return {LoadState::Unreadable, "The mode file " + path + " is not well-formed XML (" +
                                           parsed.description() + " at byte " +
                                           std::to_string(parsed.offset) + ")."};
    }
    return {LoadState::Loaded, {}};
}

ModeStoreResult failure(ModeStoreCode code, std::string message) {
    return {code, std::move(message), {}};
}

ModeStoreResult notStored(const std::string& name) {
    return failure(ModeStoreCode::NotFound,
                   "No mode named \"" + storableText(name) + "\" is stored.");
}

ModeStoreResult notLoaded(const Load& load, const std::string& name) {
    if (load.state == LoadState::Missing) return notStored(name);
    return failure(ModeStoreCode::Unreadable, load.message);
}

// A file that is not a regular one, or too large, is refused before anything is locked or
// written.
ModeStoreResult refusedForChange(const std::string& path) {
    const FileReadResult state = regularFileState(path, kMaxModeFileBytes);
    if (state.code != FileReadCode::NotRegular && state.code != FileReadCode::TooLarge) return {};
    return failure(ModeStoreCode::Unreadable,
                   cannotRead(path, state.reason) + " It was left as it is.");
}

// Runs change on the mode file as it is once the lock beside it is held; the lock is kept until
// change has written the file, so that no other program's change falls between.
template <typename Change>
ModeStoreResult changeLocked(const std::string& path, std::chrono::milliseconds timeout,
                             Logger& log, Change change) {
    if (ModeStoreResult refused = refusedForChange(path); !refused.ok()) return refused;
    std::string error;
    const std::string target = replacementTarget(path, error);
    if (target.empty()) return failure(ModeStoreCode::Unreadable, "The mode file " + error + ".");
    // The lock file lies beside the file that is replaced, whichever link led to it.
    const fs::path folder = fs::path(target).parent_path();
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);
    if (ec) {
        const std::string why = "cannot create the folder " + folder.string() + ": " + ec.message();
        return failure(ModeStoreCode::WriteFailed, "The mode file was not saved: " + why + ".");
    }
    const FileLock lock = FileLock::acquire(modeFileLockPath(target), timeout);
    if (!lock) {
        return failure(lock.timedOut() ? ModeStoreCode::Busy : ModeStoreCode::WriteFailed,
                       "The mode file " + path + " was not changed: " + lock.error() + ".");
    }
    pugi::xml_document doc;
    Load load = loadModeFile(path, doc, log);
    if (load.state == LoadState::Refused) {
        return failure(ModeStoreCode::Unreadable, load.message + " It was left as it is.");
    }
    return change(doc, load);
}

constexpr const char* kColumnWords[4] = {"device id", "name", "group id", "MAC"};

// Why the mode cannot be written as it stands, for the operator, naming the first text the
// file cannot hold and the box it belongs to; "" when every text can be written.
std::string unstorableMode(const std::string& name, const RowList& txList, const RowList& rxList) {
    if (std::string reason = unstorableTextReason(name); !reason.empty()) {
        return "The mode name cannot be kept in the mode file: " + reason + ".";
    }
    const std::pair<const char*, const RowList*> groups[] = {{"Tx", &txList}, {"Rx", &rxList}};
    for (const auto& [kind, list] : groups) {
        for (int row = 0; row < list->rowCount(); ++row) {
            for (int column = 0; column < 4; ++column) {
                const std::string reason = unstorableTextReason(list->cell(row, column));
                if (reason.empty()) continue;
                return std::string("The ") + kColumnWords[column] + " of the " + kind + " box \"" +
                       storableText(list->cell(row, COL_NAME)) + "\" (MAC " +
                       storableText(list->cell(row, COL_MAC)) +
                       ") cannot be kept in the mode file: " + reason + "." +
                       (column == COL_NAME ? " Give the box another name, then save again." : "");
            }
        }
    }
    return {};
}

// The first child of the root with an attribute whose value is name: the stored mode.
pugi::xml_node findMode(const pugi::xml_node& root, const std::string& name) {
    for (const pugi::xml_node& child : root.children()) {
        for (const pugi::xml_attribute& attribute : child.attributes()) {
            if (name == attribute.value()) return child;
        }
    }
    return {};
}

std::string_view baseName(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The mode's child group with that base name; when there are two, the later one.
pugi::xml_node groupOf(const pugi::xml_node& mode, std::string_view group) {
    pugi::xml_node found;
    for (const pugi::xml_node& child : mode.children()) {
        if (child.type() == pugi::node_element && baseName(child) == group) found = child;
    }
    return found;
}

// Every element of the group is one row, its k-th at position k; unknown attributes are
// ignored and missing ones leave their cell empty.
void readGroup(const pugi::xml_node& group, RowList& list) {
    int position = 0;
    for (const pugi::xml_node& node : group.children()) {
        if (node.type() != pugi::node_element) continue;
        DeviceRow row;
        for (const pugi::xml_attribute& attribute : node.attributes()) {
            for (int column = 0; column < 4; ++column) {
                if (std::strcmp(attribute.name(), kNodeAttributes[column]) == 0) {
                    row[static_cast<size_t>(column)] = attribute.value();
                }
            }
        }
        list.insertRow(position++, row);
    }
}

void writeGroup(pugi::xml_node mode, const char* group, const RowList& list) {
    pugi::xml_node element = mode.append_child(group);
    for (int row = 0; row < list.rowCount(); ++row) {
        pugi::xml_node node = element.append_child("NODE");
        for (int column = 0; column < 4; ++column) {
            node.append_attribute(kNodeAttributes[column]) = list.cell(row, column).c_str();
        }
    }
}

struct StringWriter : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
    }
};

ModeStoreResult saveDocument(pugi::xml_document& doc, const std::string& path, bool keepOld) {
    // The file is always written as UTF-8, whatever a hand-written declaration said.
    for (pugi::xml_node node : doc.children()) {
        if (node.type() == pugi::node_declaration && node.attribute("encoding")) {
            node.attribute("encoding") = "UTF-8";
        }
    }
    StringWriter writer;
    doc.save(writer, "", kSaveFlags, pugi::encoding_utf8);
    FileReplaceResult written = replaceFileAtomically(path, writer.bytes, keepOld);
    if (!written.ok) {
        return failure(ModeStoreCode::WriteFailed,
                       "The mode file was not saved: " + written.error + ".");
    }
    ModeStoreResult result;
    if (!written.keptAs.empty()) {
        result.keptAs = written.keptAs;
        result.message = "The mode file " + path +
                         " could not be read, so a new one was started. The old file was kept "
                         "as " +
                         written.keptAs + ".";
    }
    return result;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return ".";
}

}  // namespace

std::string defaultModeFilePath() {
#ifdef _WIN32
    return "C://Users/Public/XMLTEST.XML";
#else
    // A relative XDG_DATA_HOME is to be ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string base =
        data != nullptr && data[0] == '/' ? std::string(data) : homeFolder() + "/.local/share";
    return base + "/zelvan-orbel/XMLTEST.XML";
#endif
}

std::string modeFileLockPath(const std::string& path) { return linkTarget(path) + ".lock"; }

ModeStore::ModeStore(std::string path, Logger& log) : m_path(std::move(path)), m_log(log) {}

ModeStoreResult ModeStore::modeNames(std::vector<std::string>& names) const {
    pugi::xml_document doc;
    const Load load = loadModeFile(m_path, doc, m_log);
    if (load.state == LoadState::Missing) return {};
    if (load.state != LoadState::Loaded) return failure(ModeStoreCode::Unreadable, load.message);
    for (const pugi::xml_node& child : doc.document_element().children()) {
        for (const pugi::xml_attribute& attribute : child.attributes()) {
            names.emplace_back(attribute.value());
        }
    }
    return {};
}

ModeStoreResult ModeStore::readMode(const std::string& name, RowList& txList,
                                    RowList& rxList) const {
    pugi::xml_document doc;
    const Load load = loadModeFile(m_path, doc, m_log);
    if (load.state != LoadState::Loaded) return notLoaded(load, name);
    const pugi::xml_node mode = findMode(doc.document_element(), name);
    if (!mode) return notStored(name);
    readGroup(groupOf(mode, "TX"), txList);
    readGroup(groupOf(mode, "RX"), rxList);
    return {};
}

ModeStoreResult ModeStore::addMode(const std::string& name, const RowList& txList,
                                   const RowList& rxList) {
    return appendMode(name, txList, rxList, false);
}

ModeStoreResult ModeStore::replaceMode(const std::string& name, const RowList& txList,
                                       const RowList& rxList) {
    return appendMode(name, txList, rxList, true);
}

ModeStoreResult ModeStore::appendMode(const std::string& name, const RowList& txList,
                                      const RowList& rxList, bool replaceFirst) {
    if (std::string problem = unstorableMode(name, txList, rxList); !problem.empty()) {
        return failure(ModeStoreCode::BadText, std::move(problem));
    }
    return changeLocked(m_path, m_lockTimeout, m_log, [&](pugi::xml_document& doc, Load& load) {
        if (load.state != LoadState::Loaded) {
            doc.reset();
            pugi::xml_node root = doc.append_child("ROOT");
            root.append_attribute("ID") = "12345";
        }
        pugi::xml_node root = doc.document_element();
        if (replaceFirst) {
            if (const pugi::xml_node old = findMode(root, name)) root.remove_child(old);
        }
        pugi::xml_node mode = root.append_child("MODE");
        mode.append_attribute("NAME") = name.c_str();
        writeGroup(mode, "TX", txList);
        writeGroup(mode, "RX", rxList);
        return saveDocument(doc, m_path, load.state == LoadState::Unreadable);
    });
}

ModeStoreResult ModeStore::removeMode(const std::string& name) {
    m_log.debug("removeXmlModeNode");
    // Removing from no file changes nothing, and leaves no lock file behind either.
    if (regularFileState(m_path, kMaxModeFileBytes).code == FileReadCode::Missing) {
        m_log.debug("XMLTEST faild!!");
        return notStored(name);
    }
    return changeLocked(m_path, m_lockTimeout, m_log, [&](pugi::xml_document& doc, Load& load) {
        if (load.state != LoadState::Loaded) return notLoaded(load, name);
        pugi::xml_node root = doc.document_element();
        const pugi::xml_node mode = findMode(root, name);
        if (!mode) return notStored(name);
        root.remove_child(mode);
        return saveDocument(doc, m_path, false);
    });
}

}  // namespace orbel
