/*
 * Stores path data as a list of commands and moves it between text, commands and GXPath. Parsing
 * reads a letter, then the numbers after it, and adds one command holding all of them, which may
 * be several groups. The drawable form is converted from the commands on the first gxPath call and
 * then kept behind a lock. Commands are reference counted: addCommand shares the one it is given,
 * while copying a path copies its commands.
 */
#include "parsers/SVGPath.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <DKFoundation/DKError.h>

#include "log/SVGUtilities.h"
#include "parsers/SVGParser.h"

namespace scalvex {

// Storage for numbers exists only for commands that take them, and the append methods assert that
// it does.
SVGPathCommand::SVGPathCommand(Type type) : DKRetained(kSVGPathCommandClassName), type_(type) {
    if (ExpectedFloatCount(type) > 0) floats_.emplace();
}

SVGPathCommand::SVGPathCommand(const SVGPathCommand& other)
    : DKRetained(other), type_(other.type_), floats_(other.floats_) {}

// The size of one group, not a limit: a command may hold many groups. Closing a subpath and an
// unknown type both give 0, so a caller that must tell them apart has to look at the letter.
size_t SVGPathCommand::ExpectedFloatCount(Type type) {
    switch (type) {
    case 'A':
    case 'a': return 7;
    case 'C':
    case 'c': return 6;
    case 'Q':
    case 'q':
    case 'S':
    case 's': return 4;
    case 'M':
    case 'm':
    case 'L':
    case 'l':
    case 'T':
    case 't': return 2;
    case 'H':
    case 'h':
    case 'V':
    case 'v': return 1;
    default: return 0;
    }
}

void SVGPathCommand::appendFloat(double value) {
    DK_ASSERT(floats_.has_value(), "Path command takes no numbers");
    floats_->push_back(value);
}

void SVGPathCommand::appendFloats(const std::vector<double>& values, size_t start, size_t count) {
    DK_ASSERT(floats_.has_value(), "Path command takes no numbers");
    if (start >= values.size()) return;
    // Compares with what is left rather than adding first, so a huge count cannot overflow. With 5
    // values, start 3 and count 10, end is 5 and two values are appended.
    size_t end = count > values.size() - start ? values.size() : start + count;
    floats_->insert(floats_->end(), values.begin() + static_cast<long>(start), values.begin() + static_cast<long>(end));
}

void SVGPathCommand::appendPoint(GXPoint point) {
    appendFloat(point.x);
    appendFloat(point.y);
}

void SVGPathCommand::appendPoints(const std::vector<GXPoint>& points) {
    for (const GXPoint& p : points) appendPoint(p);
}

SVGPath::SVGPath() : DKRetained(kSVGPathClassName) {}

// Copies the commands and the transform but not the converted path, which the copy builds for
// itself when asked.
SVGPath::SVGPath(const SVGPath& other) : DKRetained(other), transform_(other.transform_) { appendCommands(other); }

SVGPath::~SVGPath() = default;

// The path takes its own reference, so the caller keeps and must still release its own. Null is
// ignored.
void SVGPath::addCommand(SVGPathCommand* command) {
    if (command) commands_.push_back(SVGRef<SVGPathCommand>::retain(command));
}

// Appends copies, so changing a command in one path later leaves the other alone.
void SVGPath::appendCommands(const SVGPath& other) {
    for (const SVGRef<SVGPathCommand>& command : other.commands_)
        commands_.push_back(SVGRef<SVGPathCommand>::adopt(new SVGPathCommand(*command)));
}

std::optional<GXPath> SVGPath::copyCachedGXPath() const {
    std::lock_guard guard(lock_);
    return cachedPath_;
}

// An empty optional clears the kept path, and the next gxPath call converts the commands again.
void SVGPath::setGXPath(const std::optional<GXPath>& path) {
    std::lock_guard guard(lock_);
    cachedPath_ = path;
}

// The lock is held for the lookup and for the store but not while converting. Two threads that
// both find nothing kept will both convert, and the later store wins.
GXPath SVGPath::gxPath() {
    if (auto cached = copyCachedGXPath()) return *cached;
    GXPath converted = ConvertSVGPathCommands(commands_);
    setGXPath(converted);
    return converted;
}

GXRect SVGPath::boundingBox() {
    GXPath path = gxPath();
    // An empty path has no bounds to ask for, so it gets the zero rectangle.
    if (path.isEmpty()) return GXRect::zero();
    return path.boundingBox();
}

// Writes compact text: a blank is dropped before a letter or a minus sign, since either already
// separates. M with 10 and -5 followed by L with 3 and 4 gives "M10-5L3 4".
std::string SVGPath::createStringRepresentation() const {
    std::string text;
    auto dropTrailingBlank = [&text] {
        if (!text.empty() && text.back() == ' ') text.pop_back();
    };
    for (const SVGRef<SVGPathCommand>& command : commands_) {
        dropTrailingBlank();
        text.push_back(SVGPathCommand::CharacterFromType(command->type()));
        if (const auto* floats = command->floats()) {
            for (double value : *floats) {
                if (value < 0) dropTrailingBlank();
                char buffer[64];
                // %g keeps six significant digits, so 123456.7 is written as 123457. Its longest
                // output is far below 64 characters.
                std::snprintf(buffer, sizeof buffer, "%g ", value);
                text += buffer;
            }
        }
    }
    return SVGParser::StripLeadingTrailingWhitespace(text);
}

void SVGPath::print() const {
    int index = 0;
    for (const SVGRef<SVGPathCommand>& command : commands_) {
        std::printf("Command %d, %ld floats, type %c:\n    ", index++, static_cast<long>(command->floatCount()),
                    SVGPathCommand::CharacterFromType(command->type()));
        if (const auto* floats = command->floats()) {
            for (double value : *floats) std::printf("%f ", value);
        }
        std::printf("\n");
    }
}

// The points of a GXPath are absolute, so only uppercase letters are used. The caller owns the
// returned path.
SVGPath* SVGPathCreateWithGXPath(const GXPath& source) {
    auto* path = new SVGPath();
    source.apply([path](const GXPathElement& element) {
        char letter = 'Z';
        switch (element.type) {
        case GXPathElementType::moveToPoint: letter = 'M'; break;
        case GXPathElementType::addLineToPoint: letter = 'L'; break;
        case GXPathElementType::addQuadCurveToPoint: letter = 'Q'; break;
        case GXPathElementType::addCurveToPoint: letter = 'C'; break;
        case GXPathElementType::closeSubpath: letter = 'Z'; break;
        }
        auto* command = new SVGPathCommand(SVGPathCommand::TypeFromCharacter(letter));
        for (int i = 0; i < element.pointCount(); ++i) command->appendPoint(element.points[static_cast<size_t>(i)]);
        path->addCommand(command);
        // addCommand took a reference of its own; dropping the one from new leaves the path as the
        // only owner.
        command->release();
    });
    return path;
}

namespace {

// Reads commands until the end or the first error. With stopAtError false a
// command whose numbers cannot be read fails the whole list, and the other
// errors are kept as read; with it true the path ends before the error.
SVGPath* readCommands(const char* text, bool stopAtError) {
    if (!text) return nullptr;
    // Held by a reference so that the early null return frees it; path.release() hands it to the
    // caller.
    SVGRef<SVGPath> path = SVGRef<SVGPath>::adopt(new SVGPath());
    const char* p = text;
    for (;;) {
        while (*p && SVGParser::IsAllowedSeparator(*p)) ++p;
        if (!*p) return path.release();
        char letter = *p++;
        const SVGPathCommand::Type type = SVGPathCommand::TypeFromCharacter(letter);
        const size_t group = SVGPathCommand::ExpectedFloatCount(type);
        // A group size of 0 is right only for Z and z, so any other such letter is unknown and
        // ends the path here. Without stopAtError it is added as a command with no numbers.
        if (stopAtError && group == 0 && letter != 'Z' && letter != 'z') return path.release();
        SVGRef<SVGPathCommand> command = SVGRef<SVGPathCommand>::adopt(new SVGPathCommand(type));
        if (group > 0) {
            std::vector<double> numbers;
            const char* end = p;
            // Arc flags are single digits that may run into the next number, so arcs need their
            // own reader. In "a1 1 0 0110 0" it reads the flags 0 and 1 and then 10, where the
            // plain reader would take 0110 as one number.
            bool read = (letter == 'A' || letter == 'a')
                            ? SVGParser::ParseGXFloatListEllipticalArcCurve(p, &end, &numbers)
                            : SVGParser::ParseGXFloatList(p, &end, &numbers);
            if (!read) {
                SVGUtilities::error("Failed to parse SVGVectors list for command: %c", letter);
                return stopAtError ? path.release() : nullptr;
            }
            // "L1 2 3 4 5" keeps 1 2 3 4 and then ends the path, even if more commands follow.
            // Without stopAtError all five numbers stay in the command.
            if (stopAtError && numbers.size() % group != 0) {
                // The whole groups before the break still draw.
                numbers.resize(numbers.size() - numbers.size() % group);
                if (!numbers.empty()) {
                    command->appendFloats(numbers);
                    path->addCommand(command.get());
                }
                return path.release();
            }
            command->appendFloats(numbers);
            // Reading stopped at the first text that is not a number, so the next round takes its
            // letter from there.
            p = end;
        }
        path->addCommand(command.get());
    }
}

} // namespace

// Gives null when a command that needs numbers has none that can be read, so one such command
// loses the whole path.
SVGPath* SVGParser::ParseCommandList(const char* text) { return readCommands(text, false); }

// Gives null only for null text. An error in the very first command yields an empty path, or one
// with that command's whole groups.
SVGPath* SVGParser::ParseCommandListUpToError(const char* text) { return readCommands(text, true); }

} // namespace scalvex
