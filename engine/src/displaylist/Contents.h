#pragma once

// One finished recording: the arena that holds every item, clip, layer and metadata atom,
// the root layer, and the list of arena objects whose destructors must run. Immutable and
// shared by count once handed out. The last release frees it: at once when the arena is
// still its first block, otherwise on the engine's background queue, so that freeing a
// large recording never holds up the thread that let it go.

#include "base/Heap.h"
#include "base/Refcount.h"
#include "displaylist/Layer.h"
#include "displaylist/Metadata.h"
#include "displaylist/Unfolding.h"

#include <cstdint>
#include <memory>

namespace QX {
struct UUID;
namespace XML {
class Document;
}
} // namespace QX

namespace QX::DisplayList {

// The bits of the QX_PRINT_TREE switch: print each recording's tree as it is drawn, each
// draw as the builder takes it, the matching of interpolated layers.
enum PrintTreeFlag : int32_t { print_drawn_tree = 1, print_builder_draws = 2, print_matching = 4 };

class Transform;

class Contents : public Refcount<Contents> {
public:
    Heap heap;
    Layer root;
    bool unoptimized = true;
    // What the contents unfold to, measured when they were built (by the builder that handed
    // them out, or the archive's reader): drawing them into another drawing reads it here.
    Unfolded unfolded;
    // The recorder's description of how the contents were drawn, while it is installed.
    std::shared_ptr<const XML::Document> xml_document;

    explicit Contents(uint32_t number);
    ~Contents() override;

    // The process-wide empty recording, made once and never freed.
    static Contents& empty_contents();

    // Runs the object's destructor when the contents go, most recently pushed first.
    template <typename T>
    void destroy_later(T* object) {
        push_destroy(object, [](void* p) { static_cast<T*>(p)->~T(); });
    }
    // The heap copy of the uuid, shared with the previous call when they are equal.
    const UUID* intern_uuid(const UUID* uuid);
    // Pushes a text identity restricted to the atom range in front of the chain.
    void copy_atoms(const Metadata*& chain, uint32_t first, uint32_t count);
    void print(SexpString& sexp) const;
    // Rewrites the colours of every item of the root layer.
    void apply_transform(const Transform& transform);

protected:
    // Large recordings are torn down off the releasing thread.
    void finalize() override;

private:
    struct DestroyNode {
        DestroyNode* next;
        void (*destroy)(void*);
        void* object;
    };
    void push_destroy(void* object, void (*destroy)(void*));

    alignas(16) char inline_block_[256];
    DestroyNode* destroy_list_ = nullptr;
    const UUID* last_uuid_ = nullptr;
};

} // namespace QX::DisplayList
