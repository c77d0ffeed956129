#pragma once

// Pixel rows gathered as a decoder produces them. Room for an image of ordinary size is
// reserved at once: pages of a reservation cost nothing until a row is written into
// them, and growing would copy every row already read into fresh pages. Beyond that the
// buffer grows with the rows that actually arrive (geometrically, so copying stays
// linear) and never past the image's own size, so a file that claims a huge image but
// carries little data costs only the rows it really yields.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class GXRowBuffer {
public:
    GXRowBuffer(size_t rowBytes, size_t rowCount) : rowBytes_(rowBytes), totalBytes_(rowBytes * rowCount) {
        constexpr size_t reservedAtOnce = size_t(64) << 20;
        bytes_.reserve(std::min(totalBytes_, reservedAtOnce));
    }

    // A zeroed row at the end of the buffer, valid until the next call.
    uint8_t* appendRow() {
        const size_t needed = bytes_.size() + rowBytes_;
        if (needed > bytes_.capacity()) {
            constexpr size_t minimumGrowth = size_t(1) << 16;
            bytes_.reserve(std::min(totalBytes_, std::max({needed, 2 * bytes_.capacity(), minimumGrowth})));
        }
        bytes_.resize(needed);
        return bytes_.data() + needed - rowBytes_;
    }

    uint8_t* data() { return bytes_.data(); }
    size_t rowCount() const { return rowBytes_ ? bytes_.size() / rowBytes_ : 0; }
    std::vector<uint8_t> take() && { return std::move(bytes_); }

private:
    size_t rowBytes_;
    size_t totalBytes_;
    std::vector<uint8_t> bytes_;
};
