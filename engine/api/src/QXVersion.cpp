/*
 * Answers two ordering questions: whether one phase precedes another, by ranking the phase
 * numbers, and whether the built-in version reaches a requested one, by comparing parsed parts.
 */
#include "QXVersion.h"

namespace {

int phase_position(int32_t phase) {
    switch (phase) {
    case -1: return 0;
    case 4: return 1;
    case 0: return 2;
    case 3: return 3;
    case 1: return 4;
    case 2: return 5;
    case 5: return 6;
    // Unlisted phases share the last rank, so neither of two such phases precedes the other.
    default: return 7;
    }
}

constexpr const char* engine_version_text = "7.2.3";

struct Version {
    int32_t parts[3] = {0, 0, 0};
};

Version parse_version(const char* text) {
    Version version;
    int index = 0;
    const char* cursor = text;
    while (index < 3 && *cursor) {
        int32_t value = 0;
        while (*cursor >= '0' && *cursor <= '9') value = value * 10 + (*cursor++ - '0');
        version.parts[index++] = value;
        if (*cursor != '.') break;
        ++cursor;
    }
    return version;
}

} // namespace

bool QXTransactionPhaseLessThan(int32_t a, int32_t b) { return phase_position(a) < phase_position(b); }

bool QXProjectVersion(int32_t major, int32_t minor, int32_t patch) {
    static const Version engine = parse_version(engine_version_text);
    const int32_t asked[3] = {major, minor, patch};
    for (int i = 0; i < 3; ++i) {
        // The first differing part decides: 7.2.3 satisfies 7.1.9 at the minor part but fails
        // 7.3.0.
        if (engine.parts[i] != asked[i]) return engine.parts[i] > asked[i];
    }
    return true;
}
