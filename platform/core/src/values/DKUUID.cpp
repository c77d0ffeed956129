/*
 * Creates random UUIDs and converts them to and from their 36-character text through libuuid,
 * printing in upper case.
 */
#include "DKFoundation/DKUUID.h"

#include <uuid/uuid.h>

DKUUID::DKUUID() { uuid_generate_random(bytes_.data()); }

std::optional<DKUUID> DKUUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    // uuid_parse needs a terminated string, which a string_view does not promise.
    char buffer[37];
    text.copy(buffer, 36);
    buffer[36] = '\0';
    Bytes bytes;
    if (uuid_parse(buffer, bytes.data()) != 0) return std::nullopt;
    return DKUUID(bytes);
}

std::string DKUUID::uuidString() const {
    char buffer[37];
    uuid_unparse_upper(bytes_.data(), buffer);
    return buffer;
}
