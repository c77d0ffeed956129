#pragma once

// A node's attributes, ordered by atom; the map holds one reference to each
// (an SVGRef).
// They are kept in one sorted array: nodes have few attributes, so a binary
// search over it beats a tree, and the map costs one allocation, not one per
// attribute. Inserting while iterating entries() of the same map is not
// allowed (enumerate() tolerates it).
//
// Attributes read from a document are held as their text alone, where it lies
// in the document's text arena (which the map holds), until something asks
// for the attribute: most are never asked
// for while reading (nor ever, for a document that is only measured), and
// making an object for each would cost more than reading the document. The
// attribute made for an entry stays its attribute, so whoever asks again gets
// the same one; it is made safely when two threads ask at once (a document
// drawn on several threads).

#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "attributes/SVGAttribute.h"
#include "attributes/SVGTextArena.h"

namespace scalvex {

class SVGNode;
class SVGObjectArena;

class SVGAttributeMap : public DKRetained {
public:
    static constexpr const char* kSVGAttributeMapClassName = "SVGAttributeMap";
    SCALVEX_ALLOCATED_IN_DOCUMENT(kSVGAttributeMapClassName)
    enum AttributeMemoryModel { retainAttribute = 0, adoptAttribute = 1 };
    using AttributeInfo = std::pair<std::string, std::string>;

    SVGAttributeMap();
    SVGAttributeMap(const SVGAttributeMap& other);
    ~SVGAttributeMap() override;

    static SVGAttributeMap* CreateWithDefaults();
    SVGAttributeMap* createShallowCopy() const;

    SVGNode* ownerNode() const { return ownerNode_; }
    void setOwnerNode(SVGNode* node) { ownerNode_ = node; }

    void setAttribute(SVGAttribute* attribute, AttributeMemoryModel model);
    void setAttribute(SVGAtom::Name name, const char* text);
    // A text to set while reading: its name, its text, and a copy of the text
    // already made in some text arena (or null).
    struct ReadingText {
        SVGAtom::Name name;
        const std::string* text;
        const char* stored;
    };
    // As setAttribute for each, for texts a document being read sets (a
    // style's winning values), in one pass over the entries: each is held as
    // its text, beside the document's written text, until it is asked for,
    // when the map points into the text of the document this thread is
    // reading and is given to no node yet. The texts come in atom order, each
    // name once. A stored copy is kept as it is when it lies in storedIn and
    // that is where the map's text lies.
    void setTextsWhileReading(const std::vector<ReadingText>& texts, const SVGTextArena* storedIn);
    void setAttributes(const SVGAttributeMap& other);
    SVGAttributeMap* addUniqueAttributes(const SVGAttributeMap& other);

    // An attribute as a document writes it: its name and its text, which
    // lies in the document's text arena, ended by a zero byte.
    struct WrittenAttribute {
        SVGAtom::Name name;
        const char* text;
        size_t length;
    };
    // Sets text attributes, in the order given (a later one of a name replaces
    // an earlier), each held as its text in arena until it is asked for; the
    // map then holds the arena. Owners are not told, as for any map not yet
    // given to a node.
    void setWrittenAttributes(const std::vector<WrittenAttribute>& written, SVGTextArena* arena);
    // Moves every entry of other into this map, each replacing one of its
    // name, and leaves other empty: an entry still held as text stays text,
    // and this map then holds its arena too. Owners are not told, as above.
    // A map whose text lies in another arena takes the attributes as
    // setAttributes does.
    void takeEntries(SVGAttributeMap& other);

    SVGAttribute* attribute(SVGAtom::Name name) const;
    // The attribute as handed to a caller outside the framework, who may
    // change its paint in place: a default paint attribute, which every map
    // of defaults shares, is first replaced in this map by one of its own.
    SVGAttribute* attributeForCaller(SVGAtom::Name name);
    SVGAttribute* attributeForCallerAt(size_t index);
    bool hasAttribute(SVGAtom::Name name) const;
    size_t count() const { return attributes_.size(); }
    void removeAttribute(SVGAtom::Name name);
    void filter(const std::function<bool(SVGAtom::Name, SVGAttribute*)>& keep);
    void enumerate(const std::function<void(SVGAtom::Name, SVGAttribute*, bool* stop)>& visit) const;

    // The entries by index, in atom order: a name alone, the attribute (made
    // when it is held as text), or the text of an attribute not made yet
    // (null once it is made), which tells what was written without making it.
    SVGAtom::Name nameAt(size_t index) const { return attributes_[index].name; }
    SVGAttribute* attributeAt(size_t index) const { return attributeOf(attributes_[index]); }
    const char* writtenTextAt(size_t index) const;
    // The same by name: the text of a named attribute not made yet, else null.
    const char* writtenText(SVGAtom::Name name) const;
    // The first number of entry index, as its attribute's floatValue() gives
    // it. An attribute not made yet is read from its text, and is resolved as
    // numbers when it is made, as if it had been asked then.
    bool floatValueAt(size_t index, double* value);
    // The same by name; false without an entry of the name.
    bool floatValue(SVGAtom::Name name, double* value) {
        const Entry* found = find(name);
        return found && floatValueAt(static_cast<size_t>(found - attributes_.data()), value);
    }
    // The same for an entry not made yet whose text is one plain number, with
    // whitespace around it at most (most geometry is written so): read once,
    // with nothing to tell apart. False, reading nothing, for any other entry.
    bool plainNumberAt(size_t index, double* value);
    // The text of the entry or the named attribute as stringValue() would give
    // it, without making an attribute held as text; null when there is none.
    const char* textAt(size_t index) const;
    const char* text(SVGAtom::Name name) const;
    // Where the text of entries not made yet lies (null when none is held as
    // text), borrowed: whoever keeps such a text past the map retains it.
    SVGTextArena* textArena() const { return textArena_; }

    // Read as (name, borrowed attribute) pairs; every attribute read is made.
    class EntryView {
    public:
        using value_type = std::pair<SVGAtom::Name, SVGAttribute*>;
        class iterator {
        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = EntryView::value_type;
            using difference_type = std::ptrdiff_t;
            using reference = value_type;
            using pointer = void;
            iterator() = default;
            iterator(const SVGAttributeMap* map, size_t index) : map_(map), index_(index) {}
            value_type operator*() const { return {map_->nameAt(index_), map_->attributeAt(index_)}; }
            iterator& operator++() {
                ++index_;
                return *this;
            }
            bool operator==(const iterator& other) const { return index_ == other.index_; }
            bool operator!=(const iterator& other) const { return index_ != other.index_; }

        private:
            const SVGAttributeMap* map_ = nullptr;
            size_t index_ = 0;
        };
        explicit EntryView(const SVGAttributeMap* map) : map_(map) {}
        iterator begin() const { return iterator(map_, 0); }
        iterator end() const { return iterator(map_, map_->count()); }
        size_t size() const { return map_->count(); }
        bool empty() const { return map_->count() == 0; }
        value_type operator[](size_t index) const { return *iterator(map_, index); }

    private:
        const SVGAttributeMap* map_;
    };
    EntryView entries() const { return EntryView(this); }

    std::vector<AttributeInfo> sorted(bool strict) const;
    void print() const;

private:
    // One attribute: made (one reference held) or, while attribute is null,
    // its text in the map's text arena.
    struct Entry {
        SVGAtom::Name name = 0;
        // The text was read as numbers before the attribute was made.
        bool numbersRead = false;
        const char* text = nullptr;
        mutable std::atomic<SVGAttribute*> attribute{nullptr};

        Entry() = default;
        Entry(SVGAtom::Name name, SVGRef<SVGAttribute> held) : name(name), attribute(held.release()) {}
        Entry(SVGAtom::Name name, const char* text) : name(name), text(text) {}
        // Entries move only while the map changes, which one thread does alone.
        Entry(Entry&& other) noexcept
            : name(other.name), numbersRead(other.numbersRead), text(other.text), attribute(other.take()) {}
        Entry& operator=(Entry&& other) noexcept {
            if (this != &other) {
                SVGAttribute* held = other.take();
                DKRetained::release(attribute.load(std::memory_order_relaxed));
                attribute.store(held, std::memory_order_relaxed);
                name = other.name;
                text = other.text;
                numbersRead = other.numbersRead;
            }
            return *this;
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry() { DKRetained::release(attribute.load(std::memory_order_relaxed)); }
        // Replaces what the entry holds with a reference of the caller's.
        void hold(SVGRef<SVGAttribute> held) { DKRetained::release(attribute.exchange(held.release())); }
        SVGAttribute* take() {
            SVGAttribute* held = attribute.load(std::memory_order_relaxed);
            attribute.store(nullptr, std::memory_order_relaxed);
            return held;
        }
    };

    // Room for a few entries inside the map, which most elements' fit in.
    // More go to the arena of the document being read when the map lies in
    // it (the map holds the arena, so the room lasts as long as the map),
    // else to the heap.
    static constexpr size_t kInlineEntries = 6;
    struct InlineEntries {
        alignas(Entry) unsigned char bytes[kInlineEntries * sizeof(Entry)];
        // The arena the map was placed in, or null.
        SVGObjectArena* arena = nullptr;
    };
    // Room for entries beyond those inside the map (SVGObjectArena::TakeRoom's).
    static void* AllocateEntries(const InlineEntries* room, size_t bytes);
    static void FreeEntries(void* memory);
    template <typename T>
    struct EntryAllocator {
        using value_type = T;
        SVGAttributeMap* map;
        explicit EntryAllocator(SVGAttributeMap* map) : map(map) {}
        template <typename U>
        EntryAllocator(const EntryAllocator<U>& other) : map(other.map) {}
        T* allocate(size_t count) {
            if (!map->inlineEntriesUsed_ && count * sizeof(T) <= sizeof(map->inlineEntries_.bytes)) {
                map->inlineEntriesUsed_ = true;
                return reinterpret_cast<T*>(map->inlineEntries_.bytes);
            }
            return static_cast<T*>(AllocateEntries(&map->inlineEntries_, count * sizeof(T)));
        }
        void deallocate(T* memory, size_t) {
            if (reinterpret_cast<unsigned char*>(memory) == map->inlineEntries_.bytes) map->inlineEntriesUsed_ = false;
            else FreeEntries(memory);
        }
        template <typename U>
        bool operator==(const EntryAllocator<U>& other) const {
            return map == other.map;
        }
    };
    using EntryList = std::vector<Entry, EntryAllocator<Entry>>;

    EntryList::iterator position(SVGAtom::Name name);
    EntryList::const_iterator position(SVGAtom::Name name) const;
    // The entry of the name, or null. Most names asked for are absent (an
    // identifier, a class, a font size), and the names held tell so without
    // a search.
    const Entry* find(SVGAtom::Name name) const;
    Entry* find(SVGAtom::Name name) {
        return const_cast<Entry*>(static_cast<const SVGAttributeMap*>(this)->find(name));
    }
    static uint64_t nameBit(SVGAtom::Name name) { return uint64_t(1) << (name & 63); }
    // Called for every entry put in the list.
    void noteName(SVGAtom::Name name) { names_ |= nameBit(name); }
    // The entry's attribute, made from its text when it has none yet.
    SVGAttribute* attributeOf(const Entry& entry) const {
        SVGAttribute* made = entry.attribute.load(std::memory_order_acquire);
        return made ? made : makeAttribute(entry);
    }
    SVGAttribute* makeAttribute(const Entry& entry) const;
    // Points the map's text into arena, holding it unless the map's own arena does.
    void holdTextArena(SVGTextArena* arena);

    // The flags come first, where they fill the room the base leaves at its end.
    // The arena the map lies in holds textArena_, so the map holds no reference.
    bool textArenaBorrowed_ = false;
    // Whether the list lies in inlineEntries_.
    bool inlineEntriesUsed_ = false;
    // Declared before the list, which lives in it.
    InlineEntries inlineEntries_;
    EntryList attributes_{EntryAllocator<Entry>(this)};
    // Where the text of attributes held as text lies; retained.
    SVGTextArena* textArena_ = nullptr;
    SVGNode* ownerNode_ = nullptr;
    // One bit per name held, by its atom modulo 64: a clear bit means no entry
    // has a name on it. Bits of removed entries stay set, which only costs a search.
    uint64_t names_ = 0;
};

} // namespace scalvex
