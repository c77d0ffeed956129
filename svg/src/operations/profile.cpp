/*
 * Checks an already parsed document against a fixed set of rules held mostly in tables: size, root
 * attributes, title, descriptions, banned elements, attribute values and colours.
 * CheckProfileSettings runs them in that order and stops at the first failure, so one call logs at
 * most one problem. It changes no state of its own, and the caller supplies the byte count.
 */
#include "operations/SVGDocumentOperations.h"

#include <vector>

#include "log/SVGUtilities.h"

namespace scalvex {
namespace {

struct RequiredValue {
    const char* attribute;
    const char* value;
};

const RequiredValue kRequiredRootAttributes[] = {
    {"version", "1.2"},
    {"xmlns", "http://www.w3.org/2000/svg"},
    {"baseProfile", "tiny-ps"},
};

// Unlike the root table, these attributes may be absent; a value is compared only where one is
// found.
const RequiredValue kFixedValueAttributes[] = {
    {"zoomAndPan", "disable"}, {"externalResourcesRequired", "false"},
    {"focusable", "false"},    {"snapShotTime", "none"},
    {"playbackOrder", "all"},  {"timelineBegin", "onLoad"},
    {"editable", "none"},
};

const char* const kDisallowedElements[] = {"image", "switch"};

// Inclusive limits: 32000 bytes pass and 32001 fail, as a title of size 64 passes and 65 fails.
constexpr size_t kMaximumBytes = 32000;
constexpr size_t kMaximumTitleBytes = 64;

std::vector<SVGAttribute*> attributesNamed(SVGRootNode* root, const char* name) {
    std::vector<SVGAttribute*> found;
    root->findChildAttributesWithName(SVGAtom::ToName(name), found);
    return found;
}

} // namespace

bool CheckProfileSettings(SVGRootNode* root, size_t byteCount) {
    // A null root gives false without a log line.
    if (!root) return false;
    if (byteCount > kMaximumBytes) {
        SVGUtilities::error(
            "File size for Tiny SVG P/S profile needs to be less that 32 kilobytes. File size for given file is: %zu bytes",
            byteCount);
        return false;
    }
    for (const RequiredValue& required : kRequiredRootAttributes) {
        SVGAttribute* attribute = root->attributes()->attribute(SVGAtom::ToName(required.attribute));
        // A missing attribute fails just as a wrong value does. Values are compared as text, so a
        // version of "1.20" does not match "1.2".
        if (!attribute || attribute->stringValue() != required.value) {
            SVGUtilities::error("\nTiny SVG P/S profile requires attribute: %s with value: %s on root node",
                                required.attribute, required.value);
            return false;
        }
    }
    std::vector<SVGNode*> titles;
    root->findChildNodesWithName("title", titles);
    // No title and two titles both fail, and past this check front() is certain to have an
    // element.
    if (titles.size() != 1) {
        SVGUtilities::error("SVG Tiny P/S profile requires title node to be present once");
        return false;
    }
    // A title node without text counts as length 0, which the lower bound then rejects.
    size_t titleLength = titles.front()->text() ? titles.front()->text()->size() : 0;
    if (titleLength < 1 || titleLength > kMaximumTitleBytes) {
        SVGUtilities::error("\nSVG Tiny P/S profile requires a title string that is not empty and is no more than 64 "
                            "characters in length");
        return false;
    }
    std::vector<SVGNode*> descriptions;
    root->findChildNodesWithName("desc", descriptions);
    // Descriptions are optional, so an empty list passes; one empty description among several is
    // enough to fail.
    for (SVGNode* description : descriptions) {
        if (!description->text() || description->text()->empty()) {
            SVGUtilities::error("\nSVG Tiny P/S profile requires that description node must not be empty");
            return false;
        }
    }
    for (const char* element : kDisallowedElements) {
        if (root->hasChildNodeWithName(element)) {
            SVGUtilities::error("\nSVG Tiny P/S profile does not allow %s node", element);
            return false;
        }
    }
    for (const RequiredValue& fixed : kFixedValueAttributes) {
        // Each occurrence found is checked, so one deviating node fails the document even when
        // others carry the required value.
        for (SVGAttribute* attribute : attributesNamed(root, fixed.attribute)) {
            if (attribute->stringValue() != fixed.value) {
                SVGUtilities::error(
                    "\nSVG Tiny P/S profile requires that if attribute : %s is present it needs to have the value: %s",
                    fixed.attribute, fixed.value);
                return false;
            }
        }
    }
    size_t colors = attributesNamed(root, "fill").size() + attributesNamed(root, "stroke").size();
    if (colors == 1 || colors == 2) {
        SVGUtilities::error("\nSVG Tiny P/S profile requires at least two colors in the document");
        return false;
    }
    return true;
}

} // namespace scalvex
