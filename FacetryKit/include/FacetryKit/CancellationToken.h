#pragma once

// A one-shot handle that ends something its maker started (a registration, a
// delivery). Dropping the token cancels nothing; cancelling twice is a
// programming error.

#include <functional>
#include <utility>

namespace facetry {

class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::function<void()> cancelHandler) : cancelHandler_(std::move(cancelHandler)) {}

    // Runs the handler once and forgets it.
    void cancel();
    bool isCancellable() const { return static_cast<bool>(cancelHandler_); }

private:
    std::function<void()> cancelHandler_;
};

} // namespace facetry
