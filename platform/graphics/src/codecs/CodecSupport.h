#pragma once

// What the decoders share: the size limit, the wording of their errors, and the loading
// of the libraries that are loaded with the first image of their format.

#include <GXGraphics/GXImageCodecs.h>

#include <DKFoundation/DKError.h>
#include <DKFoundation/LoadedLibrary.h>

#include <string>

// Throws unless width × height is a size the decoders accept; called with the
// header's dimensions before any pixel memory is allocated.
void GXCheckImageDimensions(const char* format, unsigned long long width, unsigned long long height);
// Throws unless the decoded rows fit GXImageMaximumByteCount; called once the
// decoder knows its output row size, still before any pixel memory exists.
void GXCheckImageByteCount(const char* format, unsigned long long rowBytes, unsigned long long height);

// "The <format> image could not be read." with the library's reason.
DKError GXImageDecodeError(const char* format, const std::string& reason);

// The library of a format's decoder, loaded with the first image of the format; throws
// the format's decoding error, with the loader's reason, when it cannot be loaded.
void* GXLoadDecoderLibrary(const char* format, const char* fileName);

// Binds a function of a decoder's library; throws the format's decoding error when the
// library lacks it.
template <class Function>
void GXBindDecoderFunction(void* library, const char* format, const char* name, Function& function) {
    if (!dk::bindFunction(library, name, function))
        throw GXImageDecodeError(format, std::string("The ") + format + " decoder lacks " + name + ".");
}

// Binds the member of a decoder's function table that is named like the library's function,
// so each name is written once.
#define GX_BIND_DECODER_FUNCTION(library, format, table, name) \
    GXBindDecoderFunction(library, format, #name, (table).name)
