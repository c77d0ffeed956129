#pragma once

// Text rules that follow the user's locale.

#include <DKInterface/DKInterfaceExport.h>

#include <string>
#include <string_view>

// Compares as people sort file and layer names: digits by their numeric value
// ("Layer 2" before "Layer 10"), case ignored, by the current locale's collation.
// Negative, zero or positive.
DK_INTERFACE_EXPORT int DKLocalizedStandardCompare(std::string_view a, std::string_view b);
// Whether `text` contains `search` with case ignored (and both taken in their
// composed form, so an accent typed either way matches). An empty search is in
// every text.
DK_INTERFACE_EXPORT bool DKLocalizedCaseInsensitiveContains(std::string_view text, std::string_view search);
// The canonical composed form (NFC) of UTF-8 text.
DK_INTERFACE_EXPORT std::string DKPrecomposedString(std::string_view text);
// The number in the current locale with at most one fraction digit, dropped when
// it is zero: 12 gives "12", 12.25 gives "12.3" (in an English locale).
DK_INTERFACE_EXPORT std::string DKFormattedNumber(double value);
