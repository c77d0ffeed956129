#pragma once

// Symbol layer tags: small integers the glyph cache hands out for the tag strings of
// symbol files, kept in ascending lists without duplicates.

#include "base/Vector.h"

#include <cstdint>

namespace QX::Symbol {

using Tag = uint32_t;
using TagList = QX::vector<Tag, 4>;

// Tags every cache knows from the start; 5 to 31 are never handed out, 0 is no tag.
inline constexpr Tag tag_none = 0;
inline constexpr Tag tag_slash = 1;
inline constexpr Tag tag_badge = 2;
inline constexpr Tag tag_enclosure_stroke = 3;
inline constexpr Tag tag_enclosure_fill = 4;
inline constexpr Tag first_free_tag = 32;

bool tags_contains(const TagList& list, Tag tag);
// Appends to out every tag present in both a and b.
void tags_intersect(TagList& out, const TagList& a, const TagList& b);
// Keeps exactly the tags of list that are also in other.
void tags_intersect(TagList& list, const TagList& other);
// Removes every tag of list that is in other.
void tags_subtract(TagList& list, const TagList& other);
// Inserts a tag keeping the list ascending; nothing when present.
void tags_insert(TagList& list, Tag tag);
// Removes one tag when present.
void tags_remove(TagList& list, Tag tag);

} // namespace QX::Symbol
