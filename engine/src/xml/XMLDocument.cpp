/*
 * Builds a tree of counted elements and writes it as XML, s-expression text or JSON. A document
 * keeps a stack of open elements above its root; push, append and set_state act on the top one,
 * and parents keep the added elements alive. Drawing states are numbered by add_state, and append
 * and set_state turn those numbers into attributes, so a state has to be registered before an
 * element can refer to it. Importing another document yields its content the first time and a
 * short reference after that.
 */
#include "xml/XMLDocument.h"

#include <Vantrel/QXXMLRecorder.h>

#include <atomic>
#include <limits>

const char* const QXXMLRecorderKeyName = "name";
const char* const QXXMLRecorderKeyAttributes = "attributes";
const char* const QXXMLRecorderKeyChildren = "children";

namespace QX::XML {

namespace {

// Identifies documents for import, so a display list drawn several times is written once.
std::atomic<uint32_t> last_document_identifier{0};
// Stored in next_state_ to say that the next number must be worked out from the live states.
constexpr uint64_t recount_marker = std::numeric_limits<uint64_t>::max();
// Names the format and its version.
constexpr const char* namespace_uri = "https://tessaly.com/vantrel/display-list/1";

// Each character is examined once, so the ampersand that begins an escape is not escaped again.
void append_quoted(std::ostream& out, const std::string& text) {
    out << '"';
    for (char c : text) {
        switch (c) {
        case '"': out << "&quot;"; break;
        case '&': out << "&amp;"; break;
        case '\'': out << "&apos;"; break;
        case '<': out << "&lt;"; break;
        case '>': out << "&gt;"; break;
        default: out << c; break;
        }
    }
    out << '"';
}

} // namespace

ElementRef::ElementRef(const ElementRef& other) : element_(other.element_) {
    if (element_) element_->retain();
}

ElementRef::~ElementRef() {
    if (element_) element_->release();
}

void Element::set_rendering_mode(uint8_t mode, float amount) {
    switch (static_cast<RenderingMode>(mode)) {
    case RenderingMode::aliased: set("antialiased", false); break;
    case RenderingMode::inner_distance: set_float("inner-distance", amount); break;
    case RenderingMode::outer_distance: set_float("outer-distance", amount); break;
    case RenderingMode::signed_distance: set_float("signed-distance", amount); break;
    default: break;
    }
}

// Shallow: the copy has its own lists, but the children in them are shared. Appending to the copy
// leaves the source alone, while a change made to a child shows in both.
ElementRef Element::copy() const {
    ElementRef copy = make(name_, color_space_);
    copy->children_ = children_;
    copy->attributes_ = attributes_;
    return copy;
}

void Element::print(std::ostream& out, int level, uint32_t flags) const {
    // A tagged element decides how untagged colours print in itself and below it; space 0 keeps
    // the flag inherited from the parent.
    if (color_space_ != 0) {
        flags = public_color_space_is_linear(color_space_) ? flags | print_untagged_linear
                                                           : flags & ~print_untagged_linear;
    }
    const std::string indent(level > 0 ? static_cast<size_t>(level) * 2 : 0, ' ');
    out << indent << '<' << (name_ ? name_ : "");
    std::string text;
    for (const auto& [attribute, value] : attributes_) {
        text.clear();
        value->to_string(text, flags);
        out << ' ' << attribute << '=';
        append_quoted(out, text);
    }
    if (children_.empty()) {
        out << "/>\n";
        return;
    }
    out << ">\n";
    for (const ElementRef& child : children_) child->print(out, level + 1, flags);
    out << indent << "</" << (name_ ? name_ : "") << ">\n";
}

// Without a name the attributes and children are written with no enclosing form, which
// print_attributes relies on.
void Element::print(SexpString& sexp, uint32_t flags) const {
    if (name_) sexp.push(name_);
    std::string text;
    for (const auto& [attribute, value] : attributes_) {
        text.clear();
        value->to_string(text, flags);
        sexp.printf(false, "(%s \"%s\")", attribute, text.c_str());
    }
    for (const ElementRef& child : children_) child->print(sexp, flags);
    if (name_) sexp.pop();
}

nlohmann::json Element::dictionary(uint32_t flags) const {
    nlohmann::json result = nlohmann::json::object();
    if (name_) result[QXXMLRecorderKeyName] = name_;
    if (!attributes_.empty()) {
        nlohmann::json attributes = nlohmann::json::object();
        std::string text;
        for (const auto& [attribute, value] : attributes_) {
            text.clear();
            value->to_string(text, flags);
            // Assigned by key, so an attribute set twice keeps its last value here, where the XML
            // text shows both.
            attributes[attribute] = text;
        }
        result[QXXMLRecorderKeyAttributes] = std::move(attributes);
    }
    if (!children_.empty()) {
        nlohmann::json children = nlohmann::json::array();
        for (const ElementRef& child : children_) children.push_back(child->dictionary(flags));
        result[QXXMLRecorderKeyChildren] = std::move(children);
    }
    return result;
}

Document::Document()
    : identifier_(last_document_identifier.fetch_add(1, std::memory_order_relaxed) + 1),
      root_(Element::make("display-list", 0)) {
    stack_.push_back(root_.get());
}

void Document::push(const char* name) {
    ElementRef element = Element::make(name, color_space_);
    // The stack holds plain pointers; they stay valid because the parent's child list holds a
    // reference.
    Element* raw = element.get();
    current().append_child(std::move(element));
    stack_.push_back(raw);
}

void Document::pop() {
    // The root stays open: an unbalanced pop cannot close it.
    if (stack_.size() > 1) stack_.pop_back();
}

void Document::append(ElementRef element, const void* drawing_state) {
    if (!element) return;
    if (const auto found = states_.find(drawing_state); drawing_state && found != states_.end())
        element->set("state", std::make_shared<Value::StateID>(found->second));
    current().append_child(std::move(element));
}

uint64_t Document::add_state(const void* drawing_state) {
    uint64_t n = next_state_;
    // For the marker this wraps to 0, which the recount below replaces.
    next_state_ = n + 1;
    if (n == recount_marker) {
        // One more than the largest live number: with 1, 2 and 3 registered, removing 2 leaves the
        // marker and the next state gets 4. With no state left the count restarts at 1.
        uint64_t next = 1;
        for (const auto& [state, number] : states_) next = std::max(next, number + 1);
        n = next;
        next_state_ = n + 1;
    }
    states_[drawing_state] = n;
    return n;
}

void Document::remove_state(const void* drawing_state) {
    const auto found = states_.find(drawing_state);
    if (found == states_.end()) return;
    const uint64_t removed = found->second;
    states_.erase(found);
    // Dropping the newest number frees it at once: of 1, 2 and 3, removing 3 makes 3 the next.
    // While the marker is set it stays set.
    next_state_ = removed == next_state_ - 1 ? removed : recount_marker;
}

void Document::set_state(const void* drawing_state) {
    if (const auto found = states_.find(drawing_state); found != states_.end())
        current().set("state", std::make_shared<Value::StateID>(found->second));
}

// The id is the position in imported_, counted from 1. Importing documents A, B and A again gives
// A's content as @1, B's as @2, then an empty element with id @1. The caller must place the
// returned element itself.
ElementRef Document::import(const Document& other) {
    for (size_t i = 0; i < imported_.size(); ++i) {
        if (imported_[i] != other.identifier_) continue;
        ElementRef element = Element::make("display-list", color_space_);
        element->set("id", std::make_shared<Value::DisplayListID>(i + 1));
        return element;
    }
    // The id goes on a copy so that the other document's root does not gain an attribute.
    ElementRef copy = other.root_->copy();
    imported_.push_back(other.identifier_);
    copy->set("id", std::make_shared<Value::DisplayListID>(imported_.size()));
    return copy;
}

void Document::print(std::ostream& out, double width, double height, uint32_t flags) const {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The root is written by hand, not through Element::print, to fit in the namespace and size;
    // its children therefore start at level 1.
    out << "<display-list xmlns=";
    append_quoted(out, namespace_uri);
    std::string text;
    for (const auto& [attribute, value] : root_->attributes()) {
        text.clear();
        value->to_string(text, flags);
        out << ' ' << attribute << '=';
        append_quoted(out, text);
    }
    if (width > 0 && height > 0) {
        text.clear();
        Value::Vec2(width, height)->to_string(text, flags);
        out << " size=";
        append_quoted(out, text);
    }
    out << ">\n";
    for (const ElementRef& child : root_->children()) child->print(out, 1, flags);
    out << "</display-list>\n";
}

void Document::print_children(SexpString& sexp, uint32_t flags) const {
    for (const ElementRef& child : root_->children()) child->print(sexp, flags);
}

} // namespace QX::XML
