#pragma once

// The one payload in which a pasteboard's items travel: a signature, then the
// items, each a list of (type, bytes) entries, every count and length a
// little-endian unsigned 64-bit number. Payloads come from other processes, so
// decoding checks every length against what is left and refuses anything else.

#include <DKFoundation/DKFoundationExport.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <DKFoundation/DKPasteboard.h>

DK_FOUNDATION_EXPORT std::vector<std::uint8_t> DKPasteboardEncodePayload(const std::vector<DKPasteboardItem>& items);
// None for bytes that are not a whole payload. The items' bytes are slices of the
// payload's, shared with it, so decoding copies none of them.
DK_FOUNDATION_EXPORT std::optional<std::vector<DKPasteboardItem>> DKPasteboardDecodePayload(
    const DKPasteboardItem::Bytes& payload);
// The same for bytes held elsewhere: the payload is copied once.
DK_FOUNDATION_EXPORT std::optional<std::vector<DKPasteboardItem>> DKPasteboardDecodePayload(
    std::span<const std::uint8_t> payload);
