#pragma once

// The one rule both renderers follow for geometry they cannot draw alike: an item whose
// bounds, transform, path points, primitive measures or gradient geometry hold a NaN or an
// infinity, whose bounds reach beyond 2^24 units (1e9, say), or that lies under a clip
// whose geometry does, is dropped, by the CPU renderer and by the GPU alike. The infinite
// bounds of inverse and infinite coverages are drawn, and so are gradients reaching far.

namespace QX::DisplayList {

class Item;
struct ClipNode;

bool has_finite_geometry(const Item& item);
bool has_finite_geometry(const ClipNode* chain);

} // namespace QX::DisplayList
