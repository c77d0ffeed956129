#pragma once

// What the decoders share: the size limit and the wording of their errors.

#include <GXGraphics/GXImageCodecs.h>

#include <DKFoundation/DKError.h>

#include <string>

// Throws unless width × height is a size the decoders accept; called with the
// header's dimensions before any pixel memory is allocated.
void GXCheckImageDimensions(const char* format, unsigned long long width, unsigned long long height);
// Throws unless the decoded rows fit GXImageMaximumByteCount; called once the
// decoder knows its output row size, still before any pixel memory exists.
void GXCheckImageByteCount(const char* format, unsigned long long rowBytes, unsigned long long height);

// The bytes of filtered-row memory the PNG encoder keeps for later encodings.
size_t GXPNGKeptWorkingBytes();

// "The <format> image could not be read." with the library's reason.
DKError GXImageDecodeError(const char* format, const std::string& reason);
