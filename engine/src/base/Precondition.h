#pragma once

// Broken invariants and exhausted memory end the process here, after one line in the
// engine's error log; the non-fatal form only logs.

namespace QX {

[[noreturn]] void precondition_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void non_fatal_precondition_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The annotation left for crash reports by the first fatal failure ("Vantrel precondition
// failure: <message>.\n"), or null while none happened.
const char* crash_report_message();

} // namespace QX
