#include "attributes/SVGAttributeMap.h"
#include "runtime/SVGObjectArena.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

#include "log/SVGUtilities.h"
#include "nodes/SVGNode.h"
#include "parsers/SVGPaint.h"
#include "parsers/SVGParser.h"

namespace scalvex {

// Only the thread reading a document places in its arena, and only while it
// is open there: a map grown later, or elsewhere, takes the heap.
void* SVGAttributeMap::AllocateEntries(const InlineEntries* room, size_t bytes) {
    return SVGObjectArena::TakeRoom(room->arena, bytes);
}

void SVGAttributeMap::FreeEntries(void* memory) { SVGObjectArena::GiveBackRoom(memory); }

// A map that lies in a document's arena only borrows the document's text,
// which that arena holds for as long as anything lies in it.
void SVGAttributeMap::holdTextArena(SVGTextArena* arena) {
    textArenaBorrowed_ = inlineEntries_.arena && inlineEntries_.arena->heldText() == arena;
    textArena_ = textArenaBorrowed_ ? arena : arena->retain();
}

// A map made while a document is read lies in its arena (see
// SCALVEX_ALLOCATED_IN_DOCUMENT), where its larger lists of entries go too.
SVGAttributeMap::SVGAttributeMap() : DKRetained(kSVGAttributeMapClassName, InHandle{}) {
    inlineEntries_.arena = SVGObjectArena::current();
}

SVGAttributeMap::SVGAttributeMap(const SVGAttributeMap& other)
    : DKRetained(other, InHandle{}), textArena_(other.textArena_ ? other.textArena_->retain() : nullptr) {
    inlineEntries_.arena = SVGObjectArena::current();
    attributes_.reserve(other.attributes_.size());
    for (const Entry& entry : other.attributes_) {
        // What is still text stays text: the copy of a text attribute is its text.
        SVGAttribute* attribute = entry.attribute.load(std::memory_order_acquire);
        if (!attribute) {
            attributes_.emplace_back(entry.name, entry.text);
            attributes_.back().numbersRead = entry.numbersRead;
        } else {
            // A made attribute is shared rather than copied: a copy costs as
            // much as making it, and nothing changes one in place but a
            // caller, who is handed one of its own (attributeForCallerAt).
            attribute->markShared();
            attributes_.emplace_back(entry.name, SVGRef<SVGAttribute>::retain(attribute));
        }
    }
    names_ = other.names_;
}

SVGAttributeMap::EntryList::iterator SVGAttributeMap::position(SVGAtom::Name name) {
    return std::lower_bound(attributes_.begin(), attributes_.end(), name,
                            [](const Entry& entry, SVGAtom::Name key) { return entry.name < key; });
}

SVGAttributeMap::EntryList::const_iterator SVGAttributeMap::position(SVGAtom::Name name) const {
    return std::lower_bound(attributes_.begin(), attributes_.end(), name,
                            [](const Entry& entry, SVGAtom::Name key) { return entry.name < key; });
}

const SVGAttributeMap::Entry* SVGAttributeMap::find(SVGAtom::Name name) const {
    if (!(names_ & nameBit(name))) return nullptr;
    auto found = position(name);
    return found == attributes_.end() || found->name != name ? nullptr : &*found;
}

SVGAttributeMap::~SVGAttributeMap() {
    // The entries' text goes with the arena, so they go first.
    attributes_.clear();
    if (textArena_ && !textArenaBorrowed_) textArena_->release();
}

SVGAttribute* SVGAttributeMap::makeAttribute(const Entry& entry) const {
    SVGAttribute* made = nullptr;
    auto* fresh = new SVGAttribute(entry.name, entry.text);
    if (entry.numbersRead) fresh->resolveAsFloats();
    // Another thread may have made it first: its attribute is the entry's.
    if (entry.attribute.compare_exchange_strong(made, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return fresh;
    fresh->release();
    return made;
}

const char* SVGAttributeMap::writtenTextAt(size_t index) const {
    const Entry& entry = attributes_[index];
    return entry.attribute.load(std::memory_order_acquire) ? nullptr : entry.text;
}

bool SVGAttributeMap::floatValueAt(size_t index, double* value) {
    Entry& entry = attributes_[index];
    if (SVGAttribute* attribute = entry.attribute.load(std::memory_order_acquire)) return attribute->floatValue(value);
    SVGNumberList numbers;
    uint32_t lengthType = SVGAttribute::plain;
    if (!SVGAttribute::ParseNumbers(entry.text, &numbers, &lengthType) || numbers.empty()) return false;
    entry.numbersRead = true;
    if (value) *value = numbers[0];
    return true;
}

bool SVGAttributeMap::plainNumberAt(size_t index, double* value) {
    Entry& entry = attributes_[index];
    if (entry.attribute.load(std::memory_order_acquire)) return false;
    // One number and nothing after it but whitespace: the numbers of the
    // text are that one alone, and it has no unit to scale it.
    double number = 0;
    const char* end = nullptr;
    if (!SVGParser::ParseGXFloat(entry.text, &number, &end) || !end) return false;
    while (SVGParser::IsSpace(*end)) ++end;
    if (*end) return false;
    entry.numbersRead = true;
    if (value) *value = number;
    return true;
}

const char* SVGAttributeMap::writtenText(SVGAtom::Name name) const {
    const Entry* found = find(name);
    return found && !found->attribute.load(std::memory_order_acquire) ? found->text : nullptr;
}

const char* SVGAttributeMap::textAt(size_t index) const {
    const Entry& entry = attributes_[index];
    if (SVGAttribute* attribute = entry.attribute.load(std::memory_order_acquire))
        return attribute->stringValue().c_str();
    return entry.text;
}

const char* SVGAttributeMap::text(SVGAtom::Name name) const {
    const Entry* found = find(name);
    return found ? textAt(static_cast<size_t>(found - attributes_.data())) : nullptr;
}

void SVGAttributeMap::setWrittenAttributes(const std::vector<WrittenAttribute>& written, SVGTextArena* arena) {
    if (written.empty()) return;
    // A map that already holds anything, or text of another arena, takes the
    // attributes one by one, each made from its text.
    if (!arena || !attributes_.empty() || (textArena_ && textArena_ != arena) || ownerNode_) {
        for (const WrittenAttribute& attribute : written)
            setAttribute(attribute.name, std::string(attribute.text, attribute.length).c_str());
        return;
    }
    if (!textArena_) holdTextArena(arena);
    // By atom, and among attributes of one name in the order written, so that
    // the last written is the one kept: one key of both, the atom above the
    // place written, sorts them with one comparison each.
    constexpr size_t kOnStack = 32;
    uint64_t onStack[kOnStack];
    std::vector<uint64_t> onHeap;
    uint64_t* keys = onStack;
    const size_t count = written.size();
    if (count > kOnStack) {
        onHeap.resize(count);
        keys = onHeap.data();
    }
    for (size_t i = 0; i < count; ++i) keys[i] = uint64_t(written[i].name) << 32 | i;
    // Elements have a few attributes, often written nearly in atom order: a
    // plain insertion sort does those in a few steps.
    if (count <= kOnStack) {
        for (size_t i = 1; i < count; ++i) {
            const uint64_t next = keys[i];
            size_t at = i;
            for (; at > 0 && next < keys[at - 1]; --at) keys[at] = keys[at - 1];
            keys[at] = next;
        }
    } else {
        std::sort(keys, keys + count);
    }
    // Room for one more, which the style attribute or a style sheet often adds,
    // and at least the room inside the map, which is there anyway: what a
    // style sheet adds to a few attributes then moves nothing.
    attributes_.reserve(std::max(count + 1, kInlineEntries));
    for (size_t i = 0; i < count; ++i) {
        const auto name = static_cast<SVGAtom::Name>(keys[i] >> 32);
        if (i + 1 < count && static_cast<SVGAtom::Name>(keys[i + 1] >> 32) == name) continue;
        attributes_.emplace_back(name, written[static_cast<uint32_t>(keys[i])].text);
        noteName(name);
    }
}

void SVGAttributeMap::takeEntries(SVGAttributeMap& other) {
    if (&other == this || other.attributes_.empty()) return;
    if (textArena_ && other.textArena_ && textArena_ != other.textArena_) {
        setAttributes(other);
        other.attributes_.clear();
        return;
    }
    if (!textArena_ && other.textArena_) holdTextArena(other.textArena_);
    // Both lists are in atom order: merged in one pass, rather than each
    // entry put in its place by moving those after it.
    EntryList merged{EntryAllocator<Entry>(this)};
    merged.reserve(attributes_.size() + other.attributes_.size());
    auto mine = attributes_.begin();
    for (Entry& entry : other.attributes_) {
        while (mine != attributes_.end() && mine->name < entry.name) merged.push_back(std::move(*mine++));
        // One of the same name is replaced: its attribute goes with the old list.
        if (mine != attributes_.end() && mine->name == entry.name) ++mine;
        merged.push_back(std::move(entry));
    }
    while (mine != attributes_.end()) merged.push_back(std::move(*mine++));
    attributes_ = std::move(merged);
    names_ |= other.names_;
    other.attributes_.clear();
}

namespace {

SVGAttributeMap* BuildDefaults() {
    auto* map = new SVGAttributeMap();
    auto add = [map](SVGAttribute* attribute) { map->setAttribute(attribute, SVGAttributeMap::adoptAttribute); };
    add(new SVGAttribute(atom::transform, GXAffineTransform::identity()));
    add(new SVGAttribute(atom::opacity, 1.0));
    add(new SVGAttribute(atom::fontFamily, "Times"));
    add(new SVGAttribute(atom::fontWeight, 400.0));
    add(new SVGAttribute(atom::fontSize, 16.0));
    add(new SVGAttribute(atom::letterSpacing, 0.0));
    add(new SVGAttribute(atom::fill, SVGColor("black")));
    add(new SVGAttribute(atom::fillOpacity, 1.0));
    add(SVGAttribute::CreateKeyword(atom::fillRule, atom::nonzero));
    SVGPaint* none = new SVGPaint();
    add(new SVGAttribute(atom::stroke, none));
    none->release();
    add(new SVGAttribute(atom::strokeOpacity, 1.0));
    add(new SVGAttribute(atom::strokeWidth, 1.0));
    add(SVGAttribute::CreateKeyword(atom::strokeLinejoin, atom::miter));
    add(SVGAttribute::CreateKeyword(atom::strokeLinecap, SVGAtom::ToName("butt")));
    add(new SVGAttribute(atom::strokeMiterlimit, 4.0));
    add(new SVGAttribute(atom::strokeDasharray, std::vector<double>{}));
    add(new SVGAttribute(atom::strokeDashoffset, 0.0));
    add(new SVGAttribute(atom::color, SVGColor("black")));
    // Every default lives as long as the process, paints included: a caller
    // outside the framework who may change a paint gets an attribute of its
    // own first (attributeForCaller).
    for (const auto& [name, attribute] : map->entries()) {
        SVGPaint* paint = nullptr;
        if (attribute->type() == SVGAttribute::paint && attribute->paintValue(&paint)) paint->makePermanent();
        attribute->makePermanent();
    }
    return map;
}

} // namespace

SVGAttributeMap* SVGAttributeMap::CreateWithDefaults() {
    // Every viewport node starts from these. The attributes are shared, not
    // copied, and held without counting: a node that changes one puts a new
    // attribute in its own map, and resolving a shared attribute is done under
    // its own lock. A paint, which a caller may change in place, is the one
    // value changed inside an attribute: the C interface hands out a copy of
    // the default's attribute for that (attributeForCaller), so a change never
    // reaches another document.
    // Built on the heap whatever the thread reads now: it lives as long as the process.
    static const SVGAttributeMap* prototype = [] {
        SVGObjectArena::Scope onTheHeap(nullptr);
        return BuildDefaults();
    }();
    auto* map = new SVGAttributeMap();
    map->attributes_.reserve(prototype->attributes_.size());
    for (const Entry& entry : prototype->attributes_)
        map->attributes_.emplace_back(entry.name,
                                      SVGRef<SVGAttribute>::retain(entry.attribute.load(std::memory_order_relaxed)));
    map->names_ = prototype->names_;
    return map;
}

SVGAttribute* SVGAttributeMap::attributeForCallerAt(size_t index) {
    Entry& entry = attributes_[index];
    SVGAttribute* attribute = attributeOf(entry);
    // A shared attribute still held as text may yet be read as a paint.
    const bool changeable = attribute->type() == SVGAttribute::paint ||
                            (attribute->isShared() && attribute->type() == SVGAttribute::text);
    if (!(attribute->isPermanent() || attribute->isShared()) || !changeable) return attribute;
    // Same name and value: the owner has nothing to hear of. Documents are read
    // from several threads at once, so the copy takes the entry's place only if
    // the shared default is still there; a thread that comes second takes the
    // first one's copy, and nobody's pointer is freed under it.
    auto* own = new SVGAttribute(*attribute);
    SVGAttribute* expected = attribute;
    if (entry.attribute.compare_exchange_strong(expected, own, std::memory_order_acq_rel)) {
        DKRetained::release(attribute);
        return own;
    }
    DKRetained::release(own);
    return expected;
}

SVGAttribute* SVGAttributeMap::attributeForCaller(SVGAtom::Name name) {
    Entry* found = find(name);
    return found ? attributeForCallerAt(static_cast<size_t>(found - attributes_.data())) : nullptr;
}

SVGAttributeMap* SVGAttributeMap::createShallowCopy() const {
    // The copy shares the attributes themselves, so each is made first.
    auto* copy = new SVGAttributeMap();
    copy->attributes_.reserve(attributes_.size());
    for (const Entry& entry : attributes_)
        copy->attributes_.emplace_back(entry.name, SVGRef<SVGAttribute>::retain(attributeOf(entry)));
    copy->names_ = names_;
    return copy;
}

void SVGAttributeMap::setAttribute(SVGAttribute* attribute, AttributeMemoryModel model) {
    if (!attribute) return;
    auto found = position(attribute->name());
    const bool present = found != attributes_.end() && found->name == attribute->name();
    SVGRef<SVGAttribute> held = model == adoptAttribute ? SVGRef<SVGAttribute>::adopt(attribute)
                                                        : SVGRef<SVGAttribute>::retain(attribute);
    // The very attribute held under this name stays held once.
    if (present) found->hold(std::move(held));
    else attributes_.emplace(found, attribute->name(), std::move(held));
    noteName(attribute->name());
}

void SVGAttributeMap::setAttribute(SVGAtom::Name name, const char* text) {
    setAttribute(new SVGAttribute(name, text), adoptAttribute);
}

void SVGAttributeMap::setTextsWhileReading(const std::vector<ReadingText>& texts, const SVGTextArena* storedIn) {
    if (texts.empty()) return;
    // The text arena takes copies only from the thread reading its document,
    // which is the one whose object arena holds it.
    const SVGObjectArena* reading = SVGObjectArena::current();
    if (!textArena_ || ownerNode_ || !reading || reading->heldText() != textArena_) {
        for (const ReadingText& text : texts) setAttribute(text.name, text.text->c_str());
        return;
    }
    const bool storedHere = storedIn == textArena_;
    const auto storedText = [&](const ReadingText& text) {
        if (storedHere && text.stored) return text.stored;
        // Up to the first zero byte, as an attribute made from the text would read it.
        return textArena_->copy(text.text->c_str(), std::strlen(text.text->c_str()));
    };
    // A name held already takes its new text in place; the others are counted.
    size_t added = 0;
    for (const ReadingText& text : texts) {
        Entry* found = find(text.name);
        if (!found) {
            ++added;
            continue;
        }
        found->hold(SVGRef<SVGAttribute>());
        found->text = storedText(text);
        found->numbersRead = false;
    }
    if (added == 0) return;
    // The new ones are placed from the back: each entry moves once, to its
    // final place, rather than once for every name put before it. Entries
    // not yet moved lie below unread, and every one beyond it is named after
    // the text being placed.
    size_t unread = attributes_.size();
    attributes_.resize(unread + added);
    size_t write = attributes_.size();
    for (size_t index = texts.size(); index-- > 0 && write > unread;) {
        const ReadingText& text = texts[index];
        const auto place = std::lower_bound(attributes_.begin(), attributes_.begin() + static_cast<long>(unread),
                                            text.name,
                                            [](const Entry& entry, SVGAtom::Name key) { return entry.name < key; });
        if (place != attributes_.begin() + static_cast<long>(unread) && place->name == text.name) continue;
        const auto at = static_cast<size_t>(place - attributes_.begin());
        while (unread > at) attributes_[--write] = std::move(attributes_[--unread]);
        attributes_[--write] = Entry(text.name, storedText(text));
        noteName(text.name);
    }
}

void SVGAttributeMap::setAttributes(const SVGAttributeMap& other) {
    // Snapshot first: setting into the map being walked would move its entries.
    // The attributes are shared, so each is made first.
    std::vector<SVGRef<SVGAttribute>> incoming;
    incoming.reserve(other.attributes_.size());
    for (const Entry& entry : other.attributes_)
        incoming.push_back(SVGRef<SVGAttribute>::retain(other.attributeOf(entry)));
    for (const SVGRef<SVGAttribute>& attribute : incoming) setAttribute(attribute.get(), retainAttribute);
}

SVGAttributeMap* SVGAttributeMap::addUniqueAttributes(const SVGAttributeMap& other) {
    auto* result = new SVGAttributeMap();
    std::vector<SVGRef<SVGAttribute>> incoming;
    incoming.reserve(other.attributes_.size());
    for (const Entry& entry : other.attributes_)
        incoming.push_back(SVGRef<SVGAttribute>::retain(other.attributeOf(entry)));
    for (const SVGRef<SVGAttribute>& attribute : incoming) {
        SVGAttribute* mine = this->attribute(attribute->name());
        if (!(mine && mine->isEqual(*attribute))) {
            SVGRef<SVGAttribute> copy = SVGRef<SVGAttribute>::adopt(new SVGAttribute(*attribute));
            setAttribute(copy.get(), retainAttribute);
            result->setAttribute(copy.get(), retainAttribute);
        }
    }
    return result;
}

SVGAttribute* SVGAttributeMap::attribute(SVGAtom::Name name) const {
    const Entry* found = find(name);
    return found ? attributeOf(*found) : nullptr;
}

bool SVGAttributeMap::hasAttribute(SVGAtom::Name name) const { return find(name) != nullptr; }

void SVGAttributeMap::removeAttribute(SVGAtom::Name name) {
    if (const Entry* found = find(name)) attributes_.erase(attributes_.begin() + (found - attributes_.data()));
}

void SVGAttributeMap::filter(const std::function<bool(SVGAtom::Name, SVGAttribute*)>& keep) {
    for (auto it = attributes_.begin(); it != attributes_.end();) {
        if (keep(it->name, attributeOf(*it))) ++it;
        else it = attributes_.erase(it);
    }
}

void SVGAttributeMap::enumerate(const std::function<void(SVGAtom::Name, SVGAttribute*, bool* stop)>& visit) const {
    // By index, and on a retained attribute: a visit may add to this map.
    bool stop = false;
    for (size_t i = 0; i < attributes_.size() && !stop; ++i) {
        SVGRef<SVGAttribute> attribute = SVGRef<SVGAttribute>::retain(attributeAt(i));
        visit(attributes_[i].name, attribute.get(), &stop);
    }
}

std::vector<SVGAttributeMap::AttributeInfo> SVGAttributeMap::sorted(bool strict) const {
    std::vector<AttributeInfo> main;
    std::vector<AttributeInfo> extra;
    for (size_t index = 0; index < attributes_.size(); ++index) {
        const SVGAtom::Name name = attributes_[index].name;
        const char* text = SVGAtom::ToString(name);
        std::string nameText = text ? text : "";
        if (name <= SVGAtom::kLastConsecutiveBuiltIn) {
            main.emplace_back(nameText, textAt(index));
        } else if (strict) {
            SVGUtilities::error("Attribute '%s' is not allowed in strict mode", nameText.c_str());
        } else {
            extra.emplace_back(nameText, textAt(index));
        }
    }
    std::sort(main.begin(), main.end(),
              [](const AttributeInfo& a, const AttributeInfo& b) { return a.first < b.first; });
    extra.insert(extra.end(), main.begin(), main.end());
    return extra;
}

void SVGAttributeMap::print() const {
    for (const auto& [name, attribute] : entries()) {
        attribute->print();
        SVGUtilities::printIgnoringIndentation("\n");
    }
}

} // namespace scalvex
