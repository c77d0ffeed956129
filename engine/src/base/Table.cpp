/*
 * Keeps entries in a power-of-two array of linked chains, allocated by the first insert and
 * doubled as entries pile up. A key's hash masked with mask_ picks the chain that insertion,
 * lookup and removal walk. The optional destroy callbacks run when an entry is replaced, removed
 * or dropped with the table, in the middle of that work, so they must not change the table
 * themselves.
 */
#include "base/Table.h"

#include <cstdlib>

namespace QX {

namespace {

constexpr uint32_t initial_bits = 4;
constexpr uint32_t max_bits = 31;

} // namespace

uint64_t pointer_hash(const void* pointer) {
    uint64_t h = reinterpret_cast<uintptr_t>(pointer);
    h = h + ~(h << 32);
    h = h ^ (h >> 22);
    h = h + ~(h << 13);
    h = (h ^ (h >> 8)) * 9;
    h = h ^ (h >> 15);
    h = h + ~(h << 27);
    h = h ^ (h >> 31);
    return h;
}

bool pointer_compare(const void* a, const void* b) { return a == b; }

// A custom compare needs a hash that agrees with it: keys that compare equal must hash alike, or
// they land in different chains and are not found. pointer_keys_ records that identity decides
// equality, which lets lookup and remove compare addresses alone.
UntypedTable::UntypedTable(HashFunction hash, CompareFunction compare, DestroyFunction destroy_key,
                           DestroyFunction destroy_value)
    : hash_(hash ? hash : pointer_hash), compare_(compare ? compare : pointer_compare), destroy_key_(destroy_key),
      destroy_value_(destroy_value), pointer_keys_(compare == nullptr || compare == pointer_compare) {}

UntypedTable::~UntypedTable() {
    if (!buckets_) return;
    for (uint64_t i = 0; i <= mask_; ++i) {
        Node* node = buckets_[i];
        while (node) {
            // The link is read before destroy frees the node holding it.
            Node* next = node->next;
            destroy(node);
            node = next;
        }
    }
    std::free(buckets_);
}

void UntypedTable::destroy(Node* node) {
    if (destroy_key_) destroy_key_(const_cast<void*>(node->key));
    if (destroy_value_) destroy_value_(node->value);
    std::free(node);
}

bool UntypedTable::insert(const void* key, void* value) {
    const uint64_t hash = hash_(key);
    if (!buckets_) {
        // calloc's zeroed slots serve as empty chains.
        buckets_ = static_cast<Node**>(std::calloc(size_t(1) << initial_bits, sizeof(Node*)));
        if (!buckets_) return false;
        bits_ = initial_bits;
        mask_ = (uint64_t(1) << bits_) - 1;
    }
    for (Node* node = buckets_[hash & mask_]; node; node = node->next) {
        if (node->hash == hash && compare_(node->key, key)) {
            if (destroy_key_) destroy_key_(const_cast<void*>(node->key));
            if (destroy_value_) destroy_value_(node->value);
            node->key = key;
            node->value = value;
            return false;
        }
    }
    // Chains may average four entries: 16 buckets hold 64, and the 65th insertion doubles them.
    // This has to precede taking the chain head below, because grow replaces both buckets_ and
    // mask_.
    if (count_ + 1 > (uint64_t(4) << bits_)) grow();
    auto* node = static_cast<Node*>(std::malloc(sizeof(Node)));
    // Nothing was stored, so key and value stay with the caller; a replacement also returns false,
    // but has taken them over.
    if (!node) return false;
    Node*& head = buckets_[hash & mask_];
    *node = Node{head, key, value, hash};
    head = node;
    ++count_;
    return true;
}

void UntypedTable::grow() {
    if (bits_ >= max_bits) return;
    const uint32_t new_bits = bits_ + 1;
    auto** grown = static_cast<Node**>(std::calloc(size_t(1) << new_bits, sizeof(Node*)));
    // Without memory the chains just get longer.
    if (!grown) return;
    // One more hash bit now counts, so a chain splits in two: hash 21 moves from bucket 5 of 16 to
    // bucket 21 of 32, while hash 5 stays in 5. Pushing at the head also changes the order within
    // chains, so visiting order is not stable across growth.
    const uint64_t new_mask = (uint64_t(1) << new_bits) - 1;
    for (uint64_t i = 0; i <= mask_; ++i) {
        Node* node = buckets_[i];
        while (node) {
            Node* next = node->next;
            node->next = grown[node->hash & new_mask];
            grown[node->hash & new_mask] = node;
            node = next;
        }
    }
    std::free(buckets_);
    buckets_ = grown;
    bits_ = new_bits;
    mask_ = new_mask;
}

void* UntypedTable::lookup(const void* key, const void** found_key) const {
    if (found_key) *found_key = nullptr;
    // An empty count also covers the table whose buckets were never allocated.
    if (count_ == 0) return nullptr;
    const uint64_t hash = hash_(key);
    for (Node* node = buckets_[hash & mask_]; node; node = node->next) {
        const bool match = pointer_keys_ ? node->key == key : (node->hash == hash && compare_(node->key, key));
        if (match) {
            if (found_key) *found_key = node->key;
            return node->value;
        }
    }
    return nullptr;
}

bool UntypedTable::remove(const void* key) {
    if (count_ == 0) return false;
    if (pointer_keys_) return remove_ptr(key);
    const uint64_t hash = hash_(key);
    // link addresses the pointer that leads to the node, so the first node of a chain is unlinked
    // just like a later one.
    for (Node** link = &buckets_[hash & mask_]; *link; link = &(*link)->next) {
        Node* node = *link;
        if (node->hash == hash && compare_(node->key, key)) {
            *link = node->next;
            destroy(node);
            --count_;
            return true;
        }
    }
    return false;
}

// Matches by address even when the table has a custom compare. The key is still hashed, so it must
// be one that hash_ can read.
bool UntypedTable::remove_ptr(const void* key) {
    if (count_ == 0) return false;
    const uint64_t hash = hash_(key);
    for (Node** link = &buckets_[hash & mask_]; *link; link = &(*link)->next) {
        Node* node = *link;
        if (node->key == key) {
            *link = node->next;
            destroy(node);
            --count_;
            return true;
        }
    }
    return false;
}

void UntypedTable::remove_if(Predicate predicate, void* context) {
    if (!buckets_) return;
    for (uint64_t i = 0; i <= mask_; ++i) {
        Node** link = &buckets_[i];
        while (*link) {
            Node* node = *link;
            if (predicate(node->key, node->value, context)) {
                *link = node->next;
                // link stays put, as it already leads to the removed node's successor.
                destroy(node);
                --count_;
            } else {
                link = &node->next;
            }
        }
    }
}

void UntypedTable::for_each(Visitor visitor, void* context) const {
    if (!buckets_) return;
    for (uint64_t i = 0; i <= mask_; ++i) {
        // The visitor must not remove entries, since next is read after it returns.
        for (Node* node = buckets_[i]; node; node = node->next) visitor(node->key, node->value, context);
    }
}

} // namespace QX
