#pragma once

// The XML description of a display list: a document of elements with typed attributes,
// printed as XML, as s-expression text or as a dictionary. Elements are shared by a plain
// (single-thread) count; attribute names are constant strings, never copied.

#include "base/SexpString.h"
#include "base/Switches.h"
#include "xml/XMLValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QX::XML {

class Element;

// A counted reference to an element.
class ElementRef {
public:
    ElementRef() = default;
    explicit ElementRef(Element* adopted) : element_(adopted) {}
    ElementRef(const ElementRef& other);
    ElementRef& operator=(ElementRef other) {
        std::swap(element_, other.element_);
        return *this;
    }
    ~ElementRef();
    Element* get() const { return element_; }
    Element* operator->() const { return element_; }
    Element& operator*() const { return *element_; }
    explicit operator bool() const { return element_ != nullptr; }

private:
    Element* element_ = nullptr;
};

class Element {
public:
    using Attribute = std::pair<const char*, Value::Ref>;

    static ElementRef make(const char* name, QXColorSpace color_space) {
        return ElementRef(new Element(name, color_space));
    }
    virtual ~Element() = default;
    void retain() { ++count_; }
    void release() {
        if (--count_ == 0) delete this;
    }

    const char* name() const { return name_; }
    void rename(const char* name) { name_ = name; }
    QXColorSpace color_space() const { return color_space_; }
    const std::vector<ElementRef>& children() const { return children_; }
    const std::vector<Attribute>& attributes() const { return attributes_; }

    void append_child(ElementRef child) { children_.push_back(std::move(child)); }
    // Appends an attribute; a name set twice appears twice.
    void set(const char* name, Value::Ref value) { attributes_.emplace_back(name, std::move(value)); }
    void set(const char* name, bool value) { set(name, std::make_shared<Value::Bool>(value)); }
    void set_float(const char* name, double value) { set(name, std::make_shared<Value::Float>(value)); }
    void set_int(const char* name, int64_t value) { set(name, std::make_shared<Value::Int>(value)); }
    // Nothing for antialiased; "antialiased" false for aliased; the distance modes' amounts.
    void set_rendering_mode(uint8_t mode, float amount);

    ElementRef copy() const;
    void print(std::ostream& out, int level, uint32_t flags) const;
    void print(SexpString& sexp, uint32_t flags) const;
    nlohmann::json dictionary(uint32_t flags) const;

private:
    Element(const char* name, QXColorSpace color_space) : name_(name), color_space_(color_space) {}

    uint32_t count_ = 1;
    const char* name_;
    std::vector<ElementRef> children_;
    std::vector<Attribute> attributes_;
    QXColorSpace color_space_;
};

class Document {
public:
    Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    uint32_t identifier() const { return identifier_; }
    const ElementRef& root() const { return root_; }
    Element& current() const { return *stack_.back(); }
    void set_color_space(QXColorSpace space) { color_space_ = space; }

    void push(const char* name);
    void pop();
    void append(ElementRef element, const void* drawing_state);
    uint64_t add_state(const void* drawing_state);
    void remove_state(const void* drawing_state);
    void set_state(const void* drawing_state);
    // The state's number, 0 for a state the document has not seen.
    uint64_t state_number(const void* drawing_state) const {
        const auto found = states_.find(drawing_state);
        return found == states_.end() ? 0 : found->second;
    }
    ElementRef import(const Document& other);

    // The XML text, with a size attribute on the root when both components are positive.
    void print(std::ostream& out, double width, double height, uint32_t flags) const;
    void print_children(SexpString& sexp, uint32_t flags) const;
    nlohmann::json dictionary(uint32_t flags) const { return root_->dictionary(flags); }

private:
    uint32_t identifier_;
    ElementRef root_;
    std::vector<Element*> stack_;
    std::unordered_map<const void*, uint64_t> states_;
    uint64_t next_state_ = 1;
    QXColorSpace color_space_ = 0;
    std::vector<uint32_t> imported_;
};

// Lets an object set its attributes on a temporary unnamed element and prints them as
// s-expression tokens.
template <typename Object>
void print_attributes(SexpString& sexp, const Object& object) {
    ElementRef element = Element::make(nullptr, 0);
    object.attributes(*element);
    element->print(sexp, 0);
}

} // namespace QX::XML
