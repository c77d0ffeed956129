#pragma once

// Exported questions about the engine itself, outside any public header.

#include <cstdint>

extern "C" {
// Whether compositing-transaction phase a comes before phase b.
bool QXTransactionPhaseLessThan(int32_t a, int32_t b);
// Whether the engine is at least the version (major, minor, patch).
bool QXProjectVersion(int32_t major, int32_t minor, int32_t patch);
}
