#pragma once

// The archive delegate object behind QXArchiveDelegateRef: the engine's own delegate, or a
// client's answering through the bridge, and the encoder set whose fonts it shares.

#include <Vantrel/QXArchive.h>

#include "ClientArchiveDelegate.h"
#include "displaylist/DefaultDelegate.h"

#include <optional>

struct QXArchiveDelegateObject {
    explicit QXArchiveDelegateObject(uint32_t flags) : delegate(flags) {}
    explicit QXArchiveDelegateObject(QXArchiveClientDelegate client) : delegate(0), client(std::move(client)) {}
    QX::DefaultArchiveDelegate delegate;
    std::optional<QX::ClientArchiveDelegate> client;
    QXEncoderSetRef encoder_set = nullptr;

    QX::Encoder::Delegate& encoder() { return client ? static_cast<QX::Encoder::Delegate&>(*client) : delegate; }
    QX::Decoder::Delegate& decoder() { return client ? static_cast<QX::Decoder::Delegate&>(*client) : delegate; }
    // The set whose font subsets an archive shares: the client's when it names one.
    QXEncoderSetRef used_encoder_set() { return client ? client->encoder_set() : encoder_set; }
};
