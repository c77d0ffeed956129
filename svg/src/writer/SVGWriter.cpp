/*
 * Turns a tree of SVG nodes into UTF-8 XML through libxml's text writer and hands the finished
 * bytes to a sink, which appends them to a data object or writes them to a file. One pass emits
 * the declaration, the svg element, the definitions and then the children, depth first. When a
 * style sheet is written along, the elements are also mirrored as XMLNode records, so that the
 * cascade can tell which declarations will win on reading and the style attribute can be rewritten
 * where one would change a value. The stream, the mirror and the root last for one write:
 * cleanupStream empties them before the next.
 */
#include "writer/SVGWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <typeinfo>

#include <libxml/xmlwriter.h>

#include <DKFoundation/DKFileManager.h>

#include "log/SVGUtilities.h"
#include "nodes/SVGClipPath.h"
#include "nodes/SVGFilter.h"
#include "nodes/SVGGradient.h"
#include "nodes/SVGImage.h"
#include "nodes/SVGMask.h"
#include "nodes/SVGPattern.h"
#include "nodes/SVGShapeNode.h"
#include "parsers/SVGParser.h"
#include "parsers/SVGPath.h"
#include "reader/SVGXMLParsing.h"

namespace scalvex {
namespace {

// The cast changes the type alone and copies nothing, so the text must outlast the libxml call it
// is passed to.
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// %g keeps six significant digits and drops trailing zeros: 10.50 gives 10.5, 0.12345678 gives
// 0.123457 and 1234567 gives 1.23457e+06.
std::string formatNumber(double value) { return SVGParser::FormatString("%g", value); }

// False for a null URL, one that is not a file's, one without a path, and a write that throws a
// standard exception, so the public methods report failure by their result.
bool writeToFileURL(DKURLRef url, const std::string& bytes) {
    if (!url || !DKURLIsFileURL(url)) return false;
    DKRef<DKStringRef> path = DKRef<DKStringRef>::adopt(DKURLCopyFileSystemPath(url));
    if (!path) return false;
    // Written beside the target and renamed over it, so a write that fails
    // midway (a full disk) leaves the file that was there whole.
    try {
        DKFileManager::writeFile(DKStringGetCStringPtr(path.get()), std::string_view(bytes),
                                 DKDataWritingOptions{.atomic = true});
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace

// Null options are accepted: writeStream then uses a default set of its own.
SVGWriter::SVGWriter(const SVGWriterOptions* options) : options_(options) {}

SVGWriter::~SVGWriter() { cleanupStream(); }

bool SVGWriter::write(SVGRootNode* root, const char* path, const SVGStyle* style) {
    if (!root || !path) return false;
    std::string text = path;
    if (text.rfind("file://", 0) != 0) text = "file://" + text;
    DKRef<DKURLRef> url = DKRef<DKURLRef>::adopt(DKURLCreateWithCString(text.c_str(), nullptr));
    return url && write(root, url.get(), style);
}

// The bytes go after what data already holds. The sink runs once, with the whole document, so a
// write that fails before it adds nothing.
bool SVGWriter::write(SVGRootNode* root, DKMutableDataRef data, const SVGStyle* style) {
    if (!root || !data) return false;
    bool result = writeStream(root, style, [data](const std::string& bytes) {
        DKDataAppendBytes(data, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<DKIndex>(bytes.size()));
        return true;
    });
    cleanupStream();
    return result;
}

// The target is checked before the tree is walked, and the file is touched only by the sink, once
// the whole document is in memory.
bool SVGWriter::write(SVGRootNode* root, DKURLRef url, const SVGStyle* style) {
    if (!root || !url || !DKURLIsFileURL(url)) return false;
    bool result = writeStream(root, style, [url](const std::string& bytes) { return writeToFileURL(url, bytes); });
    cleanupStream();
    return result;
}

void XMLTextWriterFree::operator()(_xmlTextWriter* writer) const { xmlFreeTextWriter(writer); }

void XMLBufferFree::operator()(_xmlBuffer* buffer) const { xmlBufferFree(buffer); }

void SVGWriter::cleanupStream() {
    // The writer goes before the buffer, since freeing it may still flush pending output into the
    // buffer it was made over.
    writer_.reset();
    buffer_.reset();
    root_ = nullptr;
    style_ = nullptr;
    // Style sheets are added to the cascade, so without a fresh one the rules of this write would
    // still be there in the next.
    cascade_ = SVGStyleCascade();
    // The stack points into the element records, and these point into the attribute lists and
    // texts, so the four are emptied together.
    openElements_.clear();
    writtenElements_.clear();
    writtenAttributes_.clear();
    writtenTexts_.clear();
}

// Returns what the sink returns, or false without calling it when libxml cannot make the buffer or
// the writer. The state is left for the caller to clear with cleanupStream, after a failure too.
bool SVGWriter::writeStream(SVGRootNode* root, const SVGStyle* style, const Sink& sink) {
    const SVGWriterOptions defaults;
    const SVGWriterOptions& options = options_ ? *options_ : defaults;
    root_ = root;
    style_ = style;
    // The rules must be in place before the first element starts: writeBeginElement mirrors
    // elements only when there are rules, and one started earlier would be missing as a parent.
    if (style_) cascade_.addStyleSheet(styleSheetText());
    PrepareXMLLibrary();
    buffer_.reset(xmlBufferCreate());
    if (!buffer_) return false;
    writer_.reset(xmlNewTextWriterMemory(buffer_.get(), 0));
    if (!writer_) return false;
    if (!options.packed) {
        xmlTextWriterSetIndent(writer_.get(), 1);
        xmlTextWriterSetIndentString(writer_.get(), X(" "));
    }
    xmlTextWriterStartDocument(writer_.get(), nullptr, "UTF-8", nullptr);
    // The root's own comment goes right after the declaration, where it keeps the
    // output well-formed.
    writeComment(root);
    if (!options.omitHeaders) {
        writeComment(SVGParser::FormatString("Generator: Tessaly Native Scalvex %g", kScalvexVersionNumber));
        xmlTextWriterStartDTD(writer_.get(), X("svg"), X("-//W3C//DTD SVG 1.1//EN"),
                              X("http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd"));
        xmlTextWriterEndDTD(writer_.get());
    }
    // The root's identifier and classes are what rules may name it by.
    const std::vector<SVGAttributeMap::AttributeInfo> rootAttributes =
        root->attributes() ? root->attributes()->sorted(false) : std::vector<SVGAttributeMap::AttributeInfo>();
    // The attributes passed here serve the matching of rules alone; writeRootAttributes writes
    // them. libxml takes attributes only while the start tag is open, so they must all be out
    // before writeDefinitions or a child adds content.
    writeBeginElement("svg", &rootAttributes);
    writeAttribute("version", "1.1");
    if (!options.omitHeaders) {
        writeAttribute("xmlns", "http://www.w3.org/2000/svg");
        writeAttribute("xmlns:xlink", "http://www.w3.org/1999/xlink");
    }

    GXSize size = root->size();
    // A root lacking either dimension takes its size from the bounding box of its content, or
    // stays at zero when that box is null.
    if (size.width == 0 || size.height == 0) {
        GXRect box = root->boundingBox(kSCXNodeBoundingBoxPlain);
        size = box.isNull() ? GXSize() : box.standardized().size;
    }
    // A missing view box becomes the size at the origin. One that is present brings width and
    // height along only when it says something else than the size: for a size of 100 by 50, the
    // box 0 0 100 50 is written alone, while 0 0 200 100 also gets width 100 and height 50.
    GXRect viewBox = root->viewBox();
    if (viewBox.size.width == 0 || viewBox.size.height == 0) {
        viewBox = GXRect(GXPoint(0, 0), size);
    } else if (viewBox.origin.x != 0 || viewBox.origin.y != 0 || viewBox.size.width != size.width ||
               viewBox.size.height != size.height) {
        // The root's own size is asked again here, so that for a root with no size at all the
        // measured bounding box is not written as if it had been set.
        if (root->size().width != 0) writeAttributeNumber("width", size.width);
        if (root->size().height != 0) writeAttributeNumber("height", size.height);
    }
    writeAttributeRect("viewBox", viewBox);
    writeRootAttributes();
    writeDefinitions();
    for (SVGNode* child : root->children()) writeNode(child);
    writeEndElement();
    xmlTextWriterEndDocument(writer_.get());
    // libxml holds output back, so the buffer is complete only after the flush; its content must
    // not be read before.
    xmlTextWriterFlush(writer_.get());

    std::string bytes(reinterpret_cast<const char*>(xmlBufferContent(buffer_.get())),
                      static_cast<size_t>(xmlBufferLength(buffer_.get())));
    return sink(bytes);
}

void SVGWriter::writeComment(const std::string& text) { xmlTextWriterWriteComment(writer_.get(), X(text.c_str())); }

void SVGWriter::writeComment(const SVGNode* node) {
    if (node->comment() && !node->comment()->empty()) writeComment(*node->comment());
}

// Starts an element and, when there are rules, mirrors it for the cascade; the attributes are
// copied into the mirror, not written. On false nothing was opened or pushed, and the caller must
// not call writeEndElement.
bool SVGWriter::writeBeginElement(const char* name, const std::vector<SVGAttributeMap::AttributeInfo>* attributes) {
    if (xmlTextWriterStartElement(writer_.get(), X(name)) < 0) return false;
    if (!cascade_.hasRules()) return true;
    // The element as reading will see it, for the rules to be matched against.
    XMLNode& element = writtenElements_.emplace_back();
    element.kind = XMLNode::element;
    element.name = writtenTexts_.emplace_back(name).c_str();
    std::vector<XMLAttribute>& list = writtenAttributes_.emplace_back();
    if (attributes) {
        list.reserve(attributes->size());
        for (const auto& [attributeName, text] : *attributes) {
            const std::string& storedName = writtenTexts_.emplace_back(attributeName);
            const std::string& storedText = writtenTexts_.emplace_back(text);
            list.push_back({storedName.c_str(), 0, storedText.c_str(), storedText.size()});
        }
    }
    // The address is taken once the list is full, as a growing vector may move its entries.
    element.attributes = list.data();
    element.attributeCount = static_cast<uint32_t>(list.size());
    if (!openElements_.empty()) {
        XMLNode* parent = openElements_.back();
        element.parent = parent;
        // Siblings are chained backwards: after a rect and a circle in one group, the circle's
        // previous element is the rect and the group's last child is the circle. Rules that depend
        // on a neighbour need this, so a record stays after its element is closed.
        element.previousElement = parent->lastChild;
        parent->lastChild = &element;
    }
    openElements_.push_back(&element);
    return true;
}

void SVGWriter::writeEndElement() {
    xmlTextWriterEndElement(writer_.get());
    // The stack is empty when there are no rules, as nothing was mirrored then. Otherwise each end
    // takes off what its start pushed.
    if (!openElements_.empty()) openElements_.pop_back();
}

// Returns the attributes to write so that the element's own values survive reading. Call it after
// writeBeginElement for the same element, whose record it takes from the top of the stack. Without
// a style attribute or rules nothing can outrank an attribute, and the list comes back as it was
// given.
std::vector<SVGAttributeMap::AttributeInfo> SVGWriter::attributesThatReadBack(
    const SVGAttributeMap* map, std::vector<SVGAttributeMap::AttributeInfo> sorted) {
    const char* style = map ? map->text(atom::style) : nullptr;
    if (!map || (!style && !cascade_.hasRules())) return sorted;
    const XMLNode* element = cascade_.hasRules() && !openElements_.empty() ? openElements_.back() : nullptr;
    // Each property whose winning declaration on reading differs from the
    // element's own value is declared again in the style attribute, important
    // where the winner was, so that it wins in turn.
    std::vector<SVGStyleCascade::Declaration> overrides;
    // With fill="red" on a rect and the rule rect{fill:blue}, the winner is blue, so fill:red is
    // added to the style attribute. Had the rule been important, fill:red !important would be. A
    // property the element has no value for is left to the winner.
    cascade_.decide(element, style, [&](const SVGStyleCascade::Declaration& winner) {
        const char* own = map->text(winner.name);
        if (own && *own && winner.value != own) overrides.push_back({winner.name, own, winner.important});
    });
    if (overrides.empty()) return sorted;
    std::string rewritten;
    const auto append = [&rewritten](const std::string& declaration) {
        if (!rewritten.empty()) rewritten += ";";
        rewritten += declaration;
    };
    // The style attribute's other declarations stay as written, up to the first
    // that does not read, where reading stops too.
    if (style) {
        for (const std::string& declaration : SVGParser::ParseDeclarationBlockFromRuleset(style, true)) {
            std::string name, value;
            if (!SVGParser::ParseDeclaration(declaration, &name, &value)) break;
            const SVGAtom::Name atom = SVGAtom::ToName(name.c_str());
            // Overridden properties are dropped here because they are appended anew below: with
            // fill="red", style="fill:blue;stroke:black" becomes stroke:black;fill:red.
            const bool overridden = std::any_of(overrides.begin(), overrides.end(),
                                                [atom](const auto& override) { return override.name == atom; });
            if (!overridden && !name.empty() && !value.empty()) append(declaration);
        }
    }
    for (const SVGStyleCascade::Declaration& override : overrides)
        append(std::string(SVGAtom::ToString(override.name)) + ":" + override.value +
               (override.important ? " !important" : ""));
    // The new style goes into a copy, so that writing leaves the node's own attributes unchanged.
    SVGRef<SVGAttributeMap> copy = SVGRef<SVGAttributeMap>::adopt(map->createShallowCopy());
    copy->setAttribute(atom::style, rewritten.c_str());
    return copy->sorted(false);
}

void SVGWriter::writeAttributes(const std::vector<SVGAttributeMap::AttributeInfo>& attributes) {
    for (const auto& [name, text] : attributes) writeAttribute(name.c_str(), text);
}

void SVGWriter::writeAttribute(const char* name, const std::string& text) {
    xmlTextWriterWriteAttribute(writer_.get(), X(name), X(text.c_str()));
}

// An atom without a string is written as an empty value, since a null pointer cannot become a
// std::string.
void SVGWriter::writeAttributeAtom(const char* name, SVGAtom::Name value) {
    const char* text = SVGAtom::ToString(value);
    writeAttribute(name, text ? text : "");
}

void SVGWriter::writeAttributeNumber(const char* name, double value) { writeAttribute(name, formatNumber(value)); }

void SVGWriter::writeAttributeRect(const char* name, const GXRect& rect) {
    GXRect r = rect.standardized();
    writeAttribute(name, SVGParser::FormatString("%g %g %g %g", r.origin.x, r.origin.y, r.size.width, r.size.height));
}

// With skipZero, a value within about 1.2e-7 of zero is left out whatever its unit. This fits only
// attributes whose default is zero.
void SVGWriter::writeAttributeLength(const char* name, SCXLength length, bool skipZero) {
    if (skipZero && std::fabs(length.value) <= 1.1920928955078125e-7) return;
    writeAttribute(name, SVGUtilities::SCXLengthToString(length));
}

// Leaves the attribute out when it equals what a reader assumes without it, so the default passed
// must be the one for that very attribute.
void SVGWriter::writeAttributeLength(const char* name, SCXLength length, SCXLength defaultLength) {
    if (SCXLengthEqualToLength(length, defaultLength)) return;
    writeAttribute(name, SVGUtilities::SCXLengthToString(length));
}

void SVGWriter::writeAttribute(const char* name, const std::string& text, const std::string& defaultText) {
    if (text != defaultText) writeAttribute(name, text);
}

void SVGWriter::writeRootAttributes() {
    // Presentation attributes on the root (a font, an opacity, the aspect ratio)
    // belong to the picture; the defaults every root carries and what the svg
    // element already got above are left out.
    static const std::set<std::string> kWrittenAbove = {"version", "xmlns",   "xmlns:xlink", "width",
                                                        "height",  "viewBox", "x",           "y"};
    SVGRef<SVGAttributeMap> defaults = SVGRef<SVGAttributeMap>::adopt(SVGAttributeMap::CreateWithDefaults());
    for (const auto& [name, text] : root_->attributes()->sorted(false)) {
        if (kWrittenAbove.count(name)) continue;
        // An attribute with no default has no entry here and is written; one that has is skipped
        // only when its text matches exactly.
        SVGAttribute* standard = defaults->attribute(SVGAtom::ToName(name.c_str()));
        if (standard && standard->stringValue() == text) continue;
        writeAttribute(name.c_str(), text);
    }
}

// libxml escapes the markup characters, so a style sheet's a > b is stored as a &gt; b and reads
// back unchanged.
void SVGWriter::writeText(const std::string& text) { xmlTextWriterWriteString(writer_.get(), X(text.c_str())); }

void SVGWriter::writeNode(SVGNode* node) {
    writeComment(node);
    // The exact type is compared, so a class derived from SVGShapeNode takes the general way
    // below, with its attributes as stored and its children.
    if (typeid(*node) == typeid(SVGShapeNode)) {
        writeShapeNode(static_cast<SVGShapeNode*>(node));
        return;
    }
    // A name made in code may be no XML name; ending an element that was never
    // started would close its parent instead.
    const SVGAttributeMap* map = node->attributes();
    std::vector<SVGAttributeMap::AttributeInfo> attributes;
    if (map) attributes = map->sorted(false);
    if (!writeBeginElement(node->name().c_str(), &attributes)) return;
    writeAttributes(attributesThatReadBack(map, std::move(attributes)));
    if (node->text() && !node->text()->empty()) writeText(*node->text());
    for (SVGNode* child : node->children()) writeNode(child);
    writeEndElement();
}

// Writes a shape from its current geometry, which replaces the attributes of the same names; the
// others are kept. The work is done on a copy, so the shape's own map does not change.
void SVGWriter::writeShapeNode(SVGShapeNode* shape) {
    SVGRef<SVGAttributeMap> map = SVGRef<SVGAttributeMap>::adopt(
        shape->attributes() ? shape->attributes()->createShallowCopy() : new SVGAttributeMap());
    auto set = [&map](SVGAtom::Name name, double value) {
        map->setAttribute(new SVGAttribute(name, value), SVGAttributeMap::adoptAttribute);
    };
    switch (shape->primitive()) {
    case atom::rect:
        set(atom::x, shape->x());
        set(atom::y, shape->y());
        set(atom::width, shape->width());
        set(atom::height, shape->height());
        // A radius of zero is written by leaving the attribute out, which also removes a stale one
        // carried over from the copy.
        if (shape->rx() > 0) set(atom::rx, shape->rx());
        else map->removeAttribute(atom::rx);
        if (shape->ry() > 0) set(atom::ry, shape->ry());
        else map->removeAttribute(atom::ry);
        break;
    case atom::circle:
        set(atom::cx, shape->cx());
        set(atom::cy, shape->cy());
        set(atom::r, shape->r());
        break;
    case atom::ellipse:
        set(atom::cx, shape->cx());
        set(atom::cy, shape->cy());
        set(atom::rx, shape->rx());
        set(atom::ry, shape->ry());
        break;
    case atom::line:
        set(atom::x1, shape->x());
        set(atom::y1, shape->y());
        set(atom::x2, shape->x2());
        set(atom::y2, shape->y2());
        break;
    case atom::polyline:
    case atom::polygon: {
        const std::vector<GXPoint>* points = nullptr;
        SVGAttribute* attribute = map->attribute(atom::points);
        // The points are written anew from their parsed form; an attribute that yields none keeps
        // its text. The new attribute is built before it replaces the one the points were read
        // from.
        if (attribute && attribute->pointsValue(&points) && points) {
            map->setAttribute(new SVGAttribute(atom::points, *points), SVGAttributeMap::adoptAttribute);
        }
        break;
    }
    case atom::path:
        // Without a path object, a d attribute already in the map is written as it stands.
        if (SVGPath* path = shape->path()) {
            map->setAttribute(new SVGAttribute(atom::d, path), SVGAttributeMap::adoptAttribute);
        }
        break;
    case atom::text:
        set(atom::x, shape->x());
        set(atom::y, shape->y());
        break;
    default: break;
    }
    std::vector<SVGAttributeMap::AttributeInfo> attributes = map->sorted(false);
    if (!writeBeginElement(shape->name().c_str(), &attributes)) return;
    writeAttributes(attributesThatReadBack(map.get(), std::move(attributes)));
    if (shape->primitive() == atom::text && shape->text() && !shape->text()->empty()) writeText(*shape->text());
    writeEndElement();
}

// Each call below walks the whole table of definitions and picks out one class, so the output is
// grouped by class, and a new class needs a call of its own. A style sheet alone is reason enough
// for the element, as it is written inside it.
void SVGWriter::writeDefinitions() {
    if (root_->definitions().empty() && !style_) return;
    writeBeginElement("defs");
    writeGradients();
    writeImage();
    writeStyle();
    writePatterns();
    writeMask();
    // Clip paths and filters are written too: dropping them would lose what the
    // shapes that refer to them look like.
    writeClipPaths();
    writeFilters();
    writeEndElement();
}

void SVGWriter::writeGradients() {
    const SCXLength half{50, kSCXLengthTypePercentage};
    for (const auto& [identifier, node] : root_->definitions()) {
        auto* gradient = dynamic_cast<SVGGradient*>(node);
        if (!gradient) continue;
        bool radial = gradient->type() == SVGGradient::radial;
        writeBeginElement(radial ? "radialGradient" : "linearGradient");
        writeAttribute("id", gradient->identifier());
        if (radial) {
            SCXPoint center = gradient->center(), focal = gradient->focal();
            writeAttributeLength("cx", center.x, half);
            writeAttributeLength("cy", center.y, half);
            // The focal point defaults to the centre, not to 50%: with both at 30%, cx is written
            // and fx left out, while a centre of 50% and a focus of 30% give fx alone.
            writeAttributeLength("fx", focal.x, center.x);
            writeAttributeLength("fy", focal.y, center.y);
            writeAttributeLength("r", gradient->radius(), half);
        } else {
            writeAttributeLength("x1", gradient->start().x, true);
            writeAttributeLength("y1", gradient->start().y, true);
            // x2 defaults to 100%, not 0: a zero x2 left out would read back as a
            // different gradient.
            writeAttributeLength("x2", gradient->end().x, SCXLength{100, kSCXLengthTypePercentage});
            writeAttributeLength("y2", gradient->end().y, true);
        }
        // The transform's origin goes with the transform: without it the
        // gradient would turn about another point.
        static const SVGAtom::Name transformOrigin = SVGAtom::ToName("transform-origin");
        for (SVGAtom::Name name : {atom::gradientUnits, atom::gradientTransform, transformOrigin}) {
            if (SVGAttribute* attribute = gradient->attributes()->attribute(name))
                writeAttribute(SVGAtom::ToString(name), attribute->stringValue());
        }
        // A repeated or reflected gradient draws differently from a padded one,
        // so its spread is written; pad, the default, is left out.
        if (gradient->spreadMethod() == SVGGradient::reflect) writeAttribute("spreadMethod", "reflect");
        else if (gradient->spreadMethod() == SVGGradient::repeat) writeAttribute("spreadMethod", "repeat");
        for (const SVGRef<SVGGradientStop>& stop : gradient->stops()) {
            writeBeginElement("stop");
            // The offset is written even when zero, so each stop states its place.
            writeAttributeLength("offset", stop->offset(), false);
            writeAttribute("stop-color", SVGColor::GetStringForColor(stop->color()));
            writeAttributeNumber("stop-opacity", stop->opacity());
            writeEndElement();
        }
        writeEndElement();
    }
}

// Matches by dynamic_cast, so classes derived from T are included, and writes each match through
// writeNode with its text and children.
template <typename T>
void SVGWriter::writeDefinitionsOfClass() {
    for (const auto& [identifier, node] : root_->definitions()) {
        if (dynamic_cast<T*>(node)) writeNode(node);
    }
}

void SVGWriter::writeImage() { writeDefinitionsOfClass<SVGImage>(); }
void SVGWriter::writePatterns() { writeDefinitionsOfClass<SVGPattern>(); }
void SVGWriter::writeMask() { writeDefinitionsOfClass<SVGMask>(); }
void SVGWriter::writeClipPaths() { writeDefinitionsOfClass<SVGClipPath>(); }
void SVGWriter::writeFilters() { writeDefinitionsOfClass<SVGFilter>(); }

// Gives one rule after another, such as rect{fill:red;}. The cascade is fed from this same text
// that writeStyle emits, so the winners found while writing are those of the sheet in the output;
// the two uses must stay in step.
std::string SVGWriter::styleSheetText() const {
    std::string css;
    if (!style_) return css;
    for (const auto& [selector, map] : style_->styles()) {
        css += selector + "{";
        for (const auto& [name, text] : map->sorted(false)) css += name + ":" + text + ";";
        css += "}";
    }
    return css;
}

void SVGWriter::writeStyle() {
    // A sheet without rules gets no style element.
    if (!style_ || style_->styles().empty()) return;
    writeBeginElement("style");
    writeText(styleSheetText());
    writeEndElement();
}

} // namespace scalvex
