/*
 * Formats a printf-style message and sends it to the error log, then either aborts or returns. The
 * fatal path also publishes a longer text through one shared atomic pointer, which
 * crash_report_message reads.
 */
#include "base/Precondition.h"

#include "base/Logs.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace QX {

namespace {

std::atomic<char*> crashMessage{nullptr};

char* format_message(const char* format, va_list arguments) {
    char* text = nullptr;
    // On failure text is not to be relied on, so null is returned; otherwise the caller must free
    // the result.
    if (vasprintf(&text, format, arguments) < 0) return nullptr;
    return text;
}

} // namespace

const char* crash_report_message() { return crashMessage.load(); }

void precondition_failure(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char* message = format_message(format, arguments);
    va_end(arguments);
    if (message) {
        if (error_log().isEnabled(DKLogLevel::error)) {
            error_log().log(DKLogLevel::error, std::string("precondition failure: ") + message);
        }
        char* annotation = nullptr;
        if (asprintf(&annotation, "Vantrel precondition failure: %s.\n", message) >= 0) {
            char* expected = nullptr;
            // Only the first failure sets the pointer, and that text is not freed, so readers can
            // keep using it. A later failure frees its own copy.
            if (!crashMessage.compare_exchange_strong(expected, annotation)) std::free(annotation);
        }
        // Standard error keeps the line when no crash reporter is there to read it.
        std::fputs(crashMessage.load() ? crashMessage.load() : "", stderr);
        std::free(message);
    }
    std::abort();
}

void non_fatal_precondition_failure(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char* message = format_message(format, arguments);
    va_end(arguments);
    if (!message) return;
    if (error_log().isEnabled(DKLogLevel::fault)) {
        error_log().log(DKLogLevel::fault, std::string("precondition failure: ") + message);
    }
    std::free(message);
}

} // namespace QX
