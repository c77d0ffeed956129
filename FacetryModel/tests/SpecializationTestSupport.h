/*
 * Gives the specialisation tests one namespace of aliases and small builders, so that their case
 * tables stay compact.
 */
#pragma once

// Short names for the tests of the specialisation passes.

#include <string_view>
#include <vector>

#include "CompositionTestSupport.h"

namespace facetry::testing::specialization {

using Fill = IconFill;
using Group = IconComposition::Group;
using Layer = IconComposition::Layer;
using FillEntries = std::vector<SpecializableProperty<Fill>::Specialization>;
using I = Idiom;
using A = Appearance;

inline SpecializationSlot slot(Idiom idiom, Appearance appearance) { return {idiom, appearance}; }
inline const SpecializationSlot pocketaDark = slot(Idiom::Pocketa, Appearance::dark);
// Copies the characters, so the data does not depend on the view afterwards; no terminating zero
// is added.
inline AssetFile::Data bytes(std::string_view text) { return AssetFile::Data(text.begin(), text.end()); }

} // namespace facetry::testing::specialization
