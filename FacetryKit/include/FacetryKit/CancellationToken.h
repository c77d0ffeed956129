#pragma once

// A one-shot handle that ends something its maker started (a registration, a
// delivery). Dropping the token cancels nothing; cancelling twice is a
// programming error.

#include <FacetryKit/FacetryKitExport.h>

#include <functional>
#include <utility>

namespace facetry {

class FACETRY_KIT_EXPORT CancellationToken {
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
