#pragma once

// The presentation transaction of a thread: the changes made to layers between two
// commits, the values that work of one transaction shares (keyed by name), and the
// handlers that run when it commits. A thread has one open transaction at a time; commit()
// runs the handlers of the committing phase, then those of the post-commit phase, and
// opens the next transaction with no values.
//
// Layer contexts count the transactions they have committed: a commit number, and whether
// the window system has shown that commit yet.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QX::Presentation {

class Transaction {
public:
    enum Phase : int { open = 0, committing = 1, post_commit = 2 };

    // The calling thread's transaction.
    static Transaction& current();

    Phase phase() const { return phase_; }
    bool phase_less_than(Phase phase) const { return phase_ < phase; }

    std::shared_ptr<void> value(const std::string& key) const;
    void set_value(const std::string& key, std::shared_ptr<void> value);

    // Runs once when the transaction reaches the phase (committing or post-commit).
    void add_commit_handler(Phase phase, std::function<void()> handler);

    // Commits the thread's transaction, running its handlers; the next one starts empty.
    void commit();

private:
    Phase phase_ = open;
    std::map<std::string, std::shared_ptr<void>> values_;
    std::vector<std::pair<Phase, std::function<void()>>> handlers_;
};

// A place where layers are committed to the window system: each commit gets the next
// number, and the window system reports when a commit has been displayed.
class LayerContext {
public:
    virtual ~LayerContext() = default;
    virtual uint32_t current_commit_id() const = 0;
    // Whether the commit has been displayed, waiting at most `timeout` seconds for it.
    virtual bool wait_for_commit(uint32_t commit_id, double timeout) = 0;
};

} // namespace QX::Presentation
