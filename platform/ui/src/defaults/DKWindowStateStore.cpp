#include <DKInterface/DKWindowStateStore.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/DKFileManager.h>
#include <DKFoundation/DKJSONValueCoding.h>

#include <QStandardPaths>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

std::string stateHome() {
    // Qt knows no state location; the XDG rule is simple enough to apply here.
    if (const char* home = std::getenv("XDG_STATE_HOME"); home && home[0] == '/') return home;
    return QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString() + "/.local/state";
}

// Letters, digits, "-", "_" and inner dots stay; every other byte becomes
// "%XX", so "/", "." and ".." cannot come out.
std::string escapedName(const std::string& name) {
    std::string result;
    for (unsigned char c : name) {
        // A dot is kept inside a name (bundle identifiers) but never leads one.
        if (std::isalnum(c) || c == '-' || c == '_' || (c == '.' && !result.empty())) {
            result += char(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            result += escape;
        }
    }
    return result;
}

std::string fileNameFor(const std::string& windowName) { return escapedName(windowName) + ".json"; }

} // namespace

DKWindowStateStore::DKWindowStateStore(const std::string& bundleIdentifier)
    : folder_(stateHome() + "/" + escapedName(bundleIdentifier) + "/WindowState"), writer_([this] { writerLoop(); }) {}

DKWindowStateStore::~DKWindowStateStore() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

std::string DKWindowStateStore::filePath(const std::string& windowName) const {
    return folder_ + "/" + fileNameFor(windowName);
}

std::optional<nlohmann::json> DKWindowStateStore::state(const std::string& windowName) const {
    {
        std::lock_guard lock(mutex_);
        if (auto it = pending_.find(windowName); it != pending_.end()) return it->second;
        if (auto it = writing_.find(windowName); it != writing_.end()) return it->second;
    }
    const std::string path = filePath(windowName);
    try {
        // Read as anyone may have left it: a link, a pipe or a huge file under the name
        // is refused, not followed, waited on or read.
        const auto bytes = DKFileManager::contentsOfOwnFile(path, maximumFileSize);
        return dk::parseJSONData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const DKError& error) {
        // A window without saved state opens as new: a missing file is the usual case, a
        // damaged one is worth a line. The file stays until the window's state changes.
        if (!error.isNoSuchFileError())
            DK_REPORT("Ignoring the saved state of a window: " + error.localizedDescription());
        return std::nullopt;
    }
}

void DKWindowStateStore::setState(const std::string& windowName, nlohmann::json state) {
    {
        std::lock_guard lock(mutex_);
        pending_[windowName] = std::move(state);
    }
    changed_.notify_all();
}

void DKWindowStateStore::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty() && writing_.empty(); });
}

void DKWindowStateStore::writerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return; // stopping with nothing left
        writing_ = std::move(pending_);
        pending_.clear();
        const auto batch = writing_;
        lock.unlock();
        for (const auto& [name, state] : batch) {
            try {
                DKFileManager::createDirectory(folder_, true);
                DKFileManager::writeFile(filePath(name), state.dump(2), DKDataWritingOptions{.atomic = true});
            } catch (const DKError& error) {
                // Losing a window's frame costs only convenience; say so and go on.
                DK_REPORT(std::string("Could not save the window state: ") + error.localizedDescription());
            }
        }
        lock.lock();
        writing_.clear();
        changed_.notify_all();
    }
}
