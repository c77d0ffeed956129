#pragma once

// What the interface shows for a thrown error, and what its buttons do: the
// error's description as the title, its failure reason and recovery suggestion
// as the message, and "OK" followed by one button per recovery option.

#include <FacetryKit/FacetryKitExport.h>

#include <DKFoundation/DKError.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace facetry {

struct FACETRY_KIT_EXPORT AlertContents {
    static constexpr const char* okTitle = "OK";

    std::string title;
    // The non-empty failure reason and recovery suggestion, joined by a blank
    // line; none when both are absent or empty.
    std::optional<std::string> message;
    // "OK" first, then the recovery options in order.
    std::vector<std::string> buttons;

    static AlertContents forError(const DKError& error);
    bool operator==(const AlertContents&) const = default;
};

// The error an interface wraps its throwing actions in: an action throws, the
// error is presented, and every button takes it away again.
class FACETRY_KIT_EXPORT PresentedError {
public:
    // Called with each error that becomes presented.
    using Presenter = std::function<void(const DKError&)>;

    explicit PresentedError(Presenter presenter = {}) : presenter_(std::move(presenter)) {}

    const std::optional<DKError>& error() const { return error_; }
    void present(DKError error);
    // Runs `action`; a DKError it throws is presented instead of escaping.
    void perform(const std::function<void()>& action);

    // The button at `index` of the alert's buttons was pressed: 0 is "OK";
    // index i > 0 attempts recovery with option i - 1. Returns whether recovery
    // was attempted and failed (the caller beeps). The error is gone afterwards.
    bool pressButton(size_t index);
    // The alert went away by other means.
    void dismiss() { error_.reset(); }

private:
    std::optional<DKError> error_;
    Presenter presenter_;
};

} // namespace facetry
