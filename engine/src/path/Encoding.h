#pragma once

// The path message of the binary archive, and the text forms of a path.

#include <Vantrel/QXPath.h>

#include <string>

namespace QX {
class ProtobufEncoder;
class ProtobufDecoder;
} // namespace QX

// Writes the path message's fields (the caller has opened the enclosing message).
void QXPathEncode(QXPath path, QX::ProtobufEncoder& encoder);
// An owned path, or QXPathNull when the message is invalid.
QXPath QXPathDecode(QX::ProtobufDecoder& decoder);
// Appends the path text; flags bit 1 rounds values to 1/32, bit 2 writes hexadecimal floats.
void QXPathXMLDescription(QXPath path, std::string& text, uint32_t flags);
// "QXPath:" and one word per element, ending in a new line.
std::string QXPathDebugDescription(QXPath path);
