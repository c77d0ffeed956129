/*
 * Reads the geometry that viewport elements share (offset, size, view box and aspect ratio) and
 * adds the root svg node with its working directory. updatedAttributes walks the map, taking plain
 * numbers straight from the text and offering other entries to the subclass before reading them
 * itself. Subclasses steer this through readsAttribute, readsGeometryItself and
 * updatedSpecificAttribute. A value that cannot be read is reported and leaves its field alone,
 * except that the aspect ratio goes back to its defaults.
 */
#include "nodes/SVGViewBoxNode.h"

#include <cstring>
#include <strings.h>

#include "log/SVGUtilities.h"
#include "parsers/SVGParser.h"

namespace scalvex {

// The defaults hold nothing a viewport reads (no size, view box or aspect
// ratio), so they are installed without being announced.
SVGViewBoxNode::SVGViewBoxNode(SVGAtom::Name name) : SVGNode(name) {
    adoptAttributeMap(SVGAttributeMap::CreateWithDefaults());
}

SVGViewBoxNode::SVGViewBoxNode(SVGAtom::Name name, SVGRef<SVGAttributeMap> attributes) : SVGNode(name) {
    // release hands the caller's reference over to the node, so no count is added or dropped.
    adoptAttributeMap(attributes.release());
}

SVGViewBoxNode::SVGViewBoxNode(const SVGViewBoxNode& other)
    : SVGNode(other), origin_(other.origin_), size_(other.size_), viewBox_(other.storedViewBox()),
      alignment_(other.alignment_), meetOrSlice_(other.meetOrSlice_) {}

// True means the attribute is dealt with and ends its reading, even when its text was bad; false
// lets updatedAttributes read it in the ordinary way.
bool SVGViewBoxNode::updatedSpecificAttribute(SVGAtom::Name, SVGAttribute*) { return false; }

// Names refused here are passed over before updatedSpecificAttribute is asked, so a subclass with
// attributes of its own must accept them in its override, as SVGPattern does.
bool SVGViewBoxNode::readsAttribute(SVGAtom::Name name) const {
    switch (name) {
    case atom::viewBox:
    case atom::width:
    case atom::height:
    case atom::x:
    case atom::y:
    case atom::preserveAspectRatio: return true;
    default: return false;
    }
}

void SVGViewBoxNode::draw(GXContext*) {}

void SVGViewBoxNode::updatedAttributes(SVGAttributeMap* map) {
    if (!map) return;
    // Reading values (here and in subclasses) changes no map, so the entries
    // are walked as they stand.
    const bool plainGeometry = !readsGeometryItself();
    for (size_t index = 0; index < map->count(); ++index) {
        const SVGAtom::Name name = map->nameAt(index);
        if (!readsAttribute(name)) continue;
        // Most sides and offsets are plain numbers, read from the text
        // without making an attribute of each.
        double plain = 0;
        // This shortcut bypasses updatedSpecificAttribute. A subclass that gives sides another
        // meaning must answer true from readsGeometryItself, or a pattern's width="0.5" would be
        // stored without its own reading.
        if (plainGeometry && (name == atom::x || name == atom::y || name == atom::width || name == atom::height) &&
            map->plainNumberAt(index, &plain)) {
            if (name == atom::x) origin_.x = plain;
            else if (name == atom::y) origin_.y = plain;
            else if (name == atom::width) size_.width = plain;
            else size_.height = plain;
            continue;
        }
        if (const char* written = map->writtenTextAt(index); written && keepsWrittenText(name, written)) continue;
        SVGAttribute* attribute = map->attributeAt(index);
        if (updatedSpecificAttribute(name, attribute)) continue;
        // An auto side is the subclass's to complete, and no error.
        if ((name == atom::width || name == atom::height) && SideWrittenAsAuto(map, name)) continue;
        bool ok = true;
        double value = 0;
        switch (name) {
        case atom::viewBox: {
            GXRect rect;
            ok = attribute->rectValue(&rect);
            if (ok) viewBox_ = rect;
            break;
        }
        case atom::width:
            ok = attribute->floatValue(&value);
            if (ok) size_.width = value;
            break;
        case atom::height:
            ok = attribute->floatValue(&value);
            if (ok) size_.height = value;
            break;
        case atom::x:
            ok = attribute->floatValue(&value);
            if (ok) origin_.x = value;
            break;
        case atom::y:
            ok = attribute->floatValue(&value);
            if (ok) origin_.y = value;
            break;
        case atom::preserveAspectRatio: ok = ParseAspectRatio(attribute->stringValue().c_str()); break;
        // Reached by a name that a subclass accepts but then declines to handle; it is passed over
        // without an error.
        default: continue;
        }
        if (!ok) {
            const char* text = SVGAtom::ToString(name);
            SVGUtilities::error("Failed to parse %s for node name \"svg\"", text ? text : "");
        }
    }
}

bool SVGViewBoxNode::SideWrittenAsAuto(SVGAttributeMap* map, SVGAtom::Name side) {
    // Text not yet made into an attribute is what the attribute's text would be.
    if (const char* written = map ? map->writtenText(side) : nullptr)
        return SVGParser::TrimmedWhitespace(written) == "auto";
    SVGAttribute* attribute = map ? map->attribute(side) : nullptr;
    // Only an attribute still held as text can say auto; one of another type is not asked for its
    // string.
    return attribute && attribute->type() == SVGAttribute::text &&
           SVGParser::StripLeadingTrailingWhitespace(attribute->stringValue()) == "auto";
}

bool SVGViewBoxNode::ParseAspectRatio(const char* text) {
    // Reset before parsing, so a word left out keeps its default: "slice" alone gives xMidYMid
    // with slice, and "xMinYMin" alone gives meet. No words, or more than two, fail with the
    // defaults in place.
    alignment_ = xMidYMid;
    meetOrSlice_ = meet;
    std::vector<std::pair<int32_t, int32_t>> components;
    SVGParser::GetSeparatedWhitespaceComponents(text, components, true);
    if (components.empty() || components.size() > 2) return false;
    static const struct {
        const char* word;
        uint32_t alignment;
    } kAlignments[] = {
        {"None", none},         {"xMinYMin", xMinYMin}, {"xMidYMin", xMidYMin}, {"xMaxYMin", xMaxYMin},
        {"xMinYMid", xMinYMid}, {"xMidYMid", xMidYMid}, {"xMaxYMid", xMaxYMid}, {"xMinYMax", xMinYMax},
        {"xMidYMax", xMidYMax}, {"xMaxYMax", xMaxYMax},
    };
    for (auto [start, length] : components) {
        // The components are offsets and lengths into text, not terminated strings, so each is
        // copied before it is compared.
        std::string word(text + start, static_cast<size_t>(length));
        if (strcasecmp(word.c_str(), "Meet") == 0) {
            meetOrSlice_ = meet;
        } else if (strcasecmp(word.c_str(), "Slice") == 0) {
            meetOrSlice_ = slice;
        } else {
            for (const auto& entry : kAlignments) {
                // Case is ignored and an unknown word changes nothing, yet the result is still
                // true. Of two alignments the later one holds.
                if (strcasecmp(word.c_str(), entry.word) == 0) alignment_ = entry.alignment;
            }
        }
    }
    return true;
}

// The heading is itself the format string, so it must hold exactly two floating-point conversions,
// for width and then height. The view box is printed behind it.
void SVGViewBoxNode::printHeading(const char* heading) {
    SVGUtilities::print("\n");
    SVGUtilities::print(heading, size_.width, size_.height);
    SVGUtilities::printIgnoringIndentation(viewBox_);
    SVGUtilities::printIgnoringIndentation("\n");
}

void SVGViewBoxNode::print() { printHeading("ViewBoxNode: Size: {%.2f, %.2f} Viewbox: "); }

SVGRootNode::SVGRootNode() : SVGViewBoxNode(atom::svg) {}

SVGRootNode::SVGRootNode(SVGRef<SVGAttributeMap> attributes) : SVGViewBoxNode(atom::svg, std::move(attributes)) {}

SVGRootNode::SVGRootNode(const SVGRootNode& other) : SVGViewBoxNode(other) {
    // The copy gets a URL reference of its own, which its destructor releases independently of the
    // original's.
    if (other.workingDir_) workingDir_ = DKURLCopyAbsoluteURL(other.workingDir_);
}

SVGRootNode::~SVGRootNode() { DKRelease(workingDir_); }

SVGNode* SVGRootNode::copy() const { return new SVGRootNode(*this); }

void SVGRootNode::setWorkingDir(DKURLRef url) {
    // The new URL is made before the old one is released, so passing the URL the node already
    // holds works. A null url clears the directory.
    DKURLRef absolute = url ? DKURLCopyAbsoluteURL(url) : nullptr;
    DKRelease(workingDir_);
    workingDir_ = absolute;
}

void SVGRootNode::print() {
    printHeading("RootNode: Size: {%.2f, %.2f} Viewbox: ");
    SVGUtilities::indent();
    // Children print themselves one level deeper; the indent must be undone afterwards, as it is
    // shared by all printing.
    for (SVGNode* child : children()) child->print();
    SVGUtilities::unindent();
}

} // namespace scalvex
