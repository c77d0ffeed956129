#pragma once

// Turning catalog records into manifest bytes, and model colours and fills into catalog
// values.

#include "catalog/CatalogRecords.h"

#include <FacetryModel/IconColor.h>
#include <FacetryModel/IconFill.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace facetry::AssetCatalog {

using Bytes = std::vector<std::uint8_t>;

// One "Contents.json": pretty printed, keys sorted at every level, every "/" escaped, one
// line feed at the end. A number JSON cannot hold (infinite, not a number) is thrown as the
// writer's coding error and no bytes are made.
template <typename Record>
Bytes encodeCatalogJSON(const Record& record) {
    const std::string text = dk::jsonData(record, /*appendingNewline=*/true, /*escapingSlashes=*/true);
    return Bytes(text.begin(), text.end());
}

// The colour exactly as stored: no conversion and no clamping, each component "%0.3f".
IconComponentColor catalogColor(const IconColor& color);

// A key under which colours and fills are looked up: equal for values the model calls
// equal, and also for components that are the same not-a-number, so that a colour read
// from a damaged document still finds the set made for it.
class ValueKey {
public:
    explicit ValueKey(const IconColor& color);
    explicit ValueKey(const IconFill& fill);
    auto operator<=>(const ValueKey&) const = default;

private:
    void append(double component);
    void append(const IconColor& color);
    std::vector<std::uint64_t> words_;
};

// The sets registered for the document's colours and gradient fills.
struct SetNameTables {
    std::map<ValueKey, IconComponentColorName> colorNames;
    std::map<ValueKey, IconComponentGradientName> gradientNames;

    const IconComponentColorName& colorName(const IconColor& color) const;
    const IconComponentGradientName& gradientName(const IconFill& fill) const;
};

// A bare kind, or a reference to the colour set of a solid fill's primary colour or to the
// gradient set of a gradient fill. Every colour and gradient is registered before any fill
// is converted; a missing one is a programming error.
IconComponentFill catalogFill(const IconFill& fill, const SetNameTables& tables);

} // namespace facetry::AssetCatalog
