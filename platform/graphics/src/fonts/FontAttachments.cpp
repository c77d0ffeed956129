#include <GXGraphics/GXFont.h>

#include "FontHandles.h"

// Attachments live in the shared face, so they last exactly as long as some font
// of that face does and go with it, whatever size each font has.
std::shared_ptr<void> GXFont::attachment(std::string_view key,
                                         const std::function<std::shared_ptr<void>()>& make) const {
    std::lock_guard guard(face_->attachmentsLock);
    if (auto it = face_->attachments.find(key); it != face_->attachments.end()) return it->second;
    std::shared_ptr<void> object = make();
    // Nothing made, nothing kept: the next request tries again.
    if (object) face_->attachments.emplace(std::string(key), object);
    return object;
}
