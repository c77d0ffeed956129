#include "presentation/Transaction.h"

namespace QX::Presentation {

Transaction& Transaction::current() {
    thread_local Transaction transaction;
    return transaction;
}

std::shared_ptr<void> Transaction::value(const std::string& key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? nullptr : found->second;
}

void Transaction::set_value(const std::string& key, std::shared_ptr<void> value) { values_[key] = std::move(value); }

void Transaction::add_commit_handler(Phase phase, std::function<void()> handler) {
    // A handler for a phase the transaction has already reached runs at once.
    if (phase <= phase_) {
        handler();
        return;
    }
    handlers_.emplace_back(phase, std::move(handler));
}

void Transaction::commit() {
    for (Phase phase : {committing, post_commit}) {
        phase_ = phase;
        // Handlers may add handlers of a later phase; take the list each round.
        for (size_t i = 0; i < handlers_.size(); ++i) {
            if (handlers_[i].first != phase || !handlers_[i].second) continue;
            auto handler = std::move(handlers_[i].second);
            handlers_[i].second = nullptr;
            handler();
        }
    }
    handlers_.clear();
    values_.clear();
    phase_ = open;
}

} // namespace QX::Presentation
