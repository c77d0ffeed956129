#pragma once

// Window state (frames, split positions, open panes) kept as one JSON file per
// window name in "$XDG_STATE_HOME/<bundle identifier>/WindowState/" (by default
// ~/.local/state). Writes happen on a background thread so that closing or
// moving a window never waits for the disk; each file is replaced atomically,
// and a newer state of the same window supersedes one not yet written.

#include <DKInterface/DKInterfaceExport.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class DK_INTERFACE_EXPORT DKWindowStateStore {
public:
    explicit DKWindowStateStore(const std::string& bundleIdentifier);
    // Writes what is still pending before it returns.
    ~DKWindowStateStore();
    DKWindowStateStore(const DKWindowStateStore&) = delete;
    DKWindowStateStore& operator=(const DKWindowStateStore&) = delete;

    const std::string& folderPath() const { return folder_; }
    // The file of a window name. Any name is allowed: it is percent-encoded into
    // one plain file name, so a name can never reach outside the folder.
    std::string filePath(const std::string& windowName) const;

    // A larger file is no window state of ours; it is left unread (and unharmed).
    static constexpr std::size_t maximumFileSize = std::size_t(1) << 20;

    // The last state saved for the window (pending writes included); none when
    // there is none, or the file cannot be taken (a link, a pipe, too large, not
    // JSON or nested too deep: one line on standard error says so).
    std::optional<nlohmann::json> state(const std::string& windowName) const;
    // Queues the state for writing.
    void setState(const std::string& windowName, nlohmann::json state);
    // Waits until every queued state is on disk.
    void flush();

private:
    void writerLoop();

    std::string folder_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, nlohmann::json> pending_;
    std::map<std::string, nlohmann::json> writing_; // taken by the writer, not yet on disk
    bool stopping_ = false;
    std::thread writer_;
};
