#pragma once

// Helpers for the tests of the model's property values: readable failure
// output and one-line outcomes of reading JSON.

#include <ostream>
#include <string>
#include <string_view>

#include <FacetryModel/IconBlendMode.h>
#include <FacetryModel/IconColor.h>
#include <FacetryModel/IconFill.h>
#include <FacetryModel/IconPosition.h>
#include <FacetryModel/IconShadow.h>
#include <FacetryModel/IconSmallValues.h>

#include "TestSupport.h"

namespace facetry {

// Readable failure output. PrintTo rather than operator<<, so that the model's
// own textual forms (descriptions of specialisations) stay the ones in use.
inline void PrintTo(const IconColor& value, std::ostream* out) { *out << value.description(); }
inline void PrintTo(const IconFill& value, std::ostream* out) { *out << value.description(); }
inline void PrintTo(const IconPosition& value, std::ostream* out) { *out << value.description(); }
inline void PrintTo(const IconShadow& value, std::ostream* out) { *out << value.description(); }
inline void PrintTo(const IconBlurMaterial& value, std::ostream* out) { *out << value.description(); }
inline void PrintTo(const IconTranslucency& value, std::ostream* out) { *out << value.description(); }
inline void PrintTo(const IconAssetMirroring& value, std::ostream* out) { *out << value.description(); }
inline void PrintTo(const IconColor::RGBAComponents& c, std::ostream* out) {
    *out << "(" << c.red << ", " << c.green << ", " << c.blue << ", " << c.alpha << ")";
}
inline void PrintTo(const IconColor::GrayComponents& c, std::ostream* out) {
    *out << "(" << c.white << ", " << c.alpha << ")";
}
inline void PrintTo(IconBlendMode value, std::ostream* out) { *out << value.codableString(); }
inline void PrintTo(IconLighting value, std::ostream* out) { *out << value.codableString(); }
inline void PrintTo(IconColor::SystemColorName value, std::ostream* out) { *out << value.stringRepresentation(); }

} // namespace facetry

namespace facetry::testing {

// How a failing call fails, in one line: "coding:<kind>" for the JSON reader's
// own errors, the description for the model's errors (with any failure reason,
// recovery suggestion or foreign domain appended so that a table sees them),
// "no error" when it does not fail.
inline std::string failureOf(const std::function<void()>& call) {
    const auto error = thrownError(call);
    if (!error) return "no error";
    if (const auto code = dk::codingErrorCode(*error)) {
        switch (*code) {
        case DKCodingTypeMismatchError: return "coding:typeMismatch";
        case DKCodingValueNotFoundError: return "coding:valueNotFound";
        case DKCodingKeyNotFoundError: return "coding:keyNotFound";
        case DKCodingDataCorruptedError: return "coding:dataCorrupted";
        case DKCodingInvalidValueError: return "coding:invalidValue";
        }
    }
    std::string text = error->localizedDescription();
    if (error->domain() != DKFacetryErrorDomain || error->code() != -1) text += " | domain " + error->domain();
    if (auto reason = error->localizedFailureReason()) text += " | reason " + *reason;
    if (auto suggestion = error->localizedRecoverySuggestion()) text += " | suggestion " + *suggestion;
    return text;
}

template <typename T>
std::string readingFailure(std::string_view json) {
    return failureOf([&] { decodedFrom<T>(json); });
}

} // namespace facetry::testing
