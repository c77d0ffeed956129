#pragma once

// A chained hash table keyed by pointers or by caller-defined keys. Nodes keep the full
// hash, so growth never calls the hash function and chain walks compare hashes first.

#include <cstdint>
#include <utility>

namespace QX {

// Thomas Wang's 64-bit integer hash of the pointer's bits.
uint64_t pointer_hash(const void* pointer);
bool pointer_compare(const void* a, const void* b);

class UntypedTable {
public:
    using HashFunction = uint64_t (*)(const void* key);
    using CompareFunction = bool (*)(const void* a, const void* b);
    using DestroyFunction = void (*)(void* object);
    using Visitor = void (*)(const void* key, void* value, void* context);
    using Predicate = bool (*)(const void* key, void* value, void* context);

    UntypedTable(HashFunction hash = nullptr, CompareFunction compare = nullptr, DestroyFunction destroy_key = nullptr,
                 DestroyFunction destroy_value = nullptr);
    ~UntypedTable();
    UntypedTable(const UntypedTable&) = delete;
    UntypedTable& operator=(const UntypedTable&) = delete;

    // True when the entry is new; an equal key's old key and value are destroyed and replaced.
    bool insert(const void* key, void* value);
    void* lookup(const void* key, const void** found_key = nullptr) const;
    bool remove(const void* key);
    bool remove_ptr(const void* key);
    void remove_if(Predicate predicate, void* context);
    void for_each(Visitor visitor, void* context) const;

    uint64_t count() const { return count_; }
    uint64_t bucket_count() const { return buckets_ ? uint64_t(1) << bits_ : 0; }

private:
    struct Node {
        Node* next;
        const void* key;
        void* value;
        uint64_t hash;
    };
    void grow();
    void destroy(Node* node);

    HashFunction hash_;
    CompareFunction compare_;
    DestroyFunction destroy_key_;
    DestroyFunction destroy_value_;
    Node** buckets_ = nullptr;
    uint64_t count_ = 0;
    uint64_t mask_ = 0;
    uint32_t bits_ = 0;
    bool pointer_keys_;
};

// A typed face of UntypedTable over pointer-sized keys and values.
template <typename K, typename V>
class Table {
public:
    explicit Table(UntypedTable::HashFunction hash = nullptr, UntypedTable::CompareFunction compare = nullptr,
                   UntypedTable::DestroyFunction destroy_key = nullptr,
                   UntypedTable::DestroyFunction destroy_value = nullptr)
        : table_(hash, compare, destroy_key, destroy_value) {}

    bool insert(K key, V value) { return table_.insert(to_key(key), to_value(value)); }
    V lookup(K key) const { return from_value(table_.lookup(to_key(key))); }
    bool remove(K key) { return table_.remove(to_key(key)); }
    uint64_t count() const { return table_.count(); }

    template <typename F>
    void for_each(F&& function) const {
        table_.for_each([](const void* key, void* value,
                           void* context) { (*static_cast<F*>(context))(from_key(key), from_value(value)); },
                        &function);
    }
    template <typename F>
    void remove_if(F&& predicate) {
        table_.remove_if([](const void* key, void* value,
                            void* context) { return (*static_cast<F*>(context))(from_key(key), from_value(value)); },
                         &predicate);
    }

private:
    static_assert(sizeof(K) <= sizeof(void*) && sizeof(V) <= sizeof(void*));
    static const void* to_key(K key) { return reinterpret_cast<const void*>((uintptr_t)key); }
    static void* to_value(V value) { return reinterpret_cast<void*>((uintptr_t)value); }
    static K from_key(const void* key) { return (K)(uintptr_t)key; }
    static V from_value(void* value) { return (V)(uintptr_t)value; }

    UntypedTable table_;
};

} // namespace QX
