#pragma once

// Text rules that follow the user's locale.

#include <string>
#include <string_view>

// Compares as people sort file and layer names: digits by their numeric value
// ("Layer 2" before "Layer 10"), case ignored, by the current locale's collation.
// Negative, zero or positive.
int DKLocalizedStandardCompare(std::string_view a, std::string_view b);
// Whether `text` contains `search` with case ignored (and both taken in their
// composed form, so an accent typed either way matches). An empty search is in
// every text.
bool DKLocalizedCaseInsensitiveContains(std::string_view text, std::string_view search);
// The canonical composed form (NFC) of UTF-8 text.
std::string DKPrecomposedString(std::string_view text);
// The number in the current locale with at most one fraction digit, dropped when
// it is zero: 12 gives "12", 12.25 gives "12.3" (in an English locale).
std::string DKFormattedNumber(double value);
