// The display-list archive reader on arbitrary bytes: contents are read back with the
// engine's own delegate (PNG images, placeholders, fonts by name or from subset bytes) or
// refused whole; what is read is described and archived again.

#include <Vantrel/QXArchive.h>
#include <Vantrel/QXDisplayList.h>

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QXDisplayListContentsRef contents = QXDisplayListContentsCreateWithArchive(std::span(data, size), nullptr);
    if (!contents) return 0;
    std::free(QXDisplayListContentsCopyDescription(contents));
    (void)QXDisplayListContentsGetBounds(contents);
    (void)QXDisplayListContentsCopyArchive(contents, nullptr);
    QXDisplayListContentsRelease(contents);
    return 0;
}
