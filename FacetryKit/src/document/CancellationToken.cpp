#include <FacetryKit/CancellationToken.h>

#include <DKFoundation/DKError.h>

#include <utility>

namespace facetry {

// The handler is taken out before it runs, so a handler that reaches this
// token again finds it spent. A token with nothing left to run was cancelled
// already or made without a handler: a mistake of its holder.
void CancellationToken::cancel() {
    auto handler = std::exchange(cancelHandler_, nullptr);
    if (handler) {
        handler();
        return;
    }
    DK_FATAL("");
}

} // namespace facetry
