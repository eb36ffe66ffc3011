#include "modes/mode_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

#include "log/logger.h"
#include "modes/atomic_file.h"

namespace orbel {

namespace {

// Comments, processing instructions and a DOCTYPE written by hand survive a rewrite.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration |
                                 pugi::parse_doctype | pugi::parse_comments | pugi::parse_pi;
// One line, no whitespace between elements, no declaration added.
constexpr unsigned kSaveFlags = pugi::format_raw | pugi::format_no_declaration;

constexpr const char* kNodeAttributes[4] = {"id", "name", "chanel", "mac"};

enum class LoadState { Loaded, Missing, Unreadable };

struct Load {
    LoadState state;
    std::string message;
};

bool readWholeFile(const std::string& path, std::string& bytes, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = EISDIR;
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

Load loadModeFile(const std::string& path, pugi::xml_document& doc, Logger& log) {
    std::string bytes;
    int error = 0;
    if (!readWholeFile(path, bytes, error)) {
        // No mode file yet is the usual first start, not a problem.
        log.log(error == ENOENT ? LogLevel::Debug : LogLevel::Warning, "XMLTEST faild!!");
        if (error == ENOENT) return {LoadState::Missing, {}};
        return {LoadState::Unreadable,
                "The mode file " + path + " cannot be read: " + std::strerror(error) + "."};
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

ModeStoreResult notLoaded(const Load& load, const std::string& name) {
    if (load.state == LoadState::Missing) {
        return failure(ModeStoreCode::NotFound, "No mode named \"" + name + "\" is stored.");
    }
    return failure(ModeStoreCode::Unreadable, load.message);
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

ModeStore::ModeStore(std::string path, Logger& log) : m_path(std::move(path)), m_log(log) {}

ModeStoreResult ModeStore::modeNames(std::vector<std::string>& names) const {
    pugi::xml_document doc;
    const Load load = loadModeFile(m_path, doc, m_log);
    if (load.state == LoadState::Missing) return {};
    if (load.state == LoadState::Unreadable)
        return failure(ModeStoreCode::Unreadable, load.message);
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
    if (!mode) return failure(ModeStoreCode::NotFound, "No mode named \"" + name + "\" is stored.");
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
    pugi::xml_document doc;
    const Load load = loadModeFile(m_path, doc, m_log);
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
}

ModeStoreResult ModeStore::removeMode(const std::string& name) {
    m_log.debug("removeXmlModeNode");
    pugi::xml_document doc;
    const Load load = loadModeFile(m_path, doc, m_log);
    if (load.state != LoadState::Loaded) return notLoaded(load, name);
    pugi::xml_node root = doc.document_element();
    const pugi::xml_node mode = findMode(root, name);
    if (!mode) return failure(ModeStoreCode::NotFound, "No mode named \"" + name + "\" is stored.");
    root.remove_child(mode);
    return saveDocument(doc, m_path, false);
}

}  // namespace orbel
