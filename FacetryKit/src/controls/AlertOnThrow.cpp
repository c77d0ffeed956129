/*
 * Turns a thrown error into alert contents and keeps it until a button is pressed. Errors caught
 * by perform go through present, which stores the error before calling the presenter; pressButton
 * then takes it out and may hand it to its recovery attempter. The button order built in forError
 * is what pressButton relies on to find the option.
 */
#include <FacetryKit/AlertOnThrow.h>

namespace facetry {

AlertContents AlertContents::forError(const DKError& error) {
    AlertContents contents;
    contents.title = error.localizedDescription();
    std::string message;
    for (const auto& part : {error.localizedFailureReason(), error.localizedRecoverySuggestion()}) {
        if (!part || part->empty()) continue;
        if (!message.empty()) message += "\n\n";
        message += *part;
    }
    if (!message.empty()) contents.message = message;
    // OK must stay first: pressButton treats index 0 as plain dismissal and maps button 1 to
    // recovery option 0.
    contents.buttons.push_back(okTitle);
    for (const auto& option : error.localizedRecoveryOptions()) contents.buttons.push_back(option);
    return contents;
}

void PresentedError::present(DKError error) {
    error_ = std::move(error);
    if (presenter_) presenter_(*error_);
}

void PresentedError::perform(const std::function<void()>& action) {
    try {
        action();
    } catch (const DKError& error) {
        present(error);
    }
}

bool PresentedError::pressButton(size_t index) {
    if (!error_) return false;
    // Taken out first: a recovery that presents a new error keeps it.
    const DKError error = std::move(*error_);
    error_.reset();
    if (index == 0) return false;
    const auto attempter = error.recoveryAttempter();
    // An error that lists options must be able to attempt them.
    if (!attempter) DK_UNREACHABLE();
    const size_t option = index - 1;
    if (option >= attempter->recoveryOptions().size()) DK_UNREACHABLE();
    return !attempter->attemptRecovery(error, option);
}

} // namespace facetry
