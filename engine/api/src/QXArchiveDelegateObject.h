#pragma once

// The archive delegate object behind QXArchiveDelegateRef: the engine's own delegate and
// the encoder set whose fonts it shares.

#include <Vantrel/QXArchive.h>

#include "archive/DefaultDelegate.h"

struct QXArchiveDelegateObject {
    explicit QXArchiveDelegateObject(uint32_t flags) : delegate(flags) {}
    QX::DefaultArchiveDelegate delegate;
    QXEncoderSetRef encoder_set = nullptr;
};
