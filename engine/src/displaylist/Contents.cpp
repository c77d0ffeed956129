/*
 * Ties everything a recording allocates to the life of its arena. Objects that need their
 * destructors run are listed in nodes placed in that same arena, and the list is walked when the
 * recording goes. The uuid and text helpers also allocate there, so the pointers they hand out
 * last exactly as long as the recording.
 */
#include "displaylist/Contents.h"

#include "base/BackgroundQueue.h"
#include "base/ObjectTable.h"
#include "base/SexpString.h"
#include "displaylist/Identity.h"
#include "displaylist/Item.h"

#include <cstring>
#include <mutex>

namespace QX::DisplayList {

Contents::Contents(uint32_t number) : heap(inline_block_, sizeof inline_block_, 0), root(number, Layer::root) {}

Contents::~Contents() {
    // Nodes and objects both lie in heap, a member that outlives this body, so node->next can
    // still be read after the object's destructor has run.
    for (DestroyNode* node = destroy_list_; node; node = node->next) node->destroy(node->object);
}

Contents& Contents::empty_contents() {
    static Contents* contents = [] {
        auto* made = new Contents(0);
        made->unoptimized = false;
        return made;
    }();
    return *contents;
}

void Contents::finalize() {
    // Freeing an arena of many blocks is left to the background queue, off the caller.
    if (heap.block_count() >= 2) {
        BackgroundQueue::shared().post([this] { delete this; });
    } else {
        delete this;
    }
}

void Contents::push_destroy(void* object, void (*destroy)(void*)) {
    destroy_list_ = heap.emplace<DestroyNode>(DestroyNode{destroy_list_, destroy, object});
}

const UUID* Contents::intern_uuid(const UUID* uuid) {
    if (!uuid) return nullptr;
    // Only the latest uuid is compared, so A, A, B, A makes three copies.
    if (last_uuid_ && *last_uuid_ == *uuid) return last_uuid_;
    last_uuid_ = heap.emplace<UUID>(*uuid);
    return last_uuid_;
}

void Contents::copy_atoms(const Metadata*& chain, uint32_t first, uint32_t count) {
    const TextIdentity* text = Metadata::find_text_identity(chain);
    if (!text) return;
    const TextIdentity* copy = text->copy_atoms(heap, first, count);
    Metadata::push(heap, chain, Metadata::text_identity, reinterpret_cast<uintptr_t>(copy));
}

void Contents::apply_transform(const Transform& transform) {
    for (Item* item = root.items; item; item = item->next) item->apply_transform(transform, *this);
    root.invalidate_caches();
}

void Contents::print(SexpString& sexp) const {
    sexp.push("display-list");
    if (!unoptimized) sexp.print(false, "optimized");
    root.print(sexp, 0);
    sexp.pop();
}

} // namespace QX::DisplayList
