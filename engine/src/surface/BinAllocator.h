#pragma once

// A shelf packer of rectangles in one fixed area (a shared surface carved into subsurfaces):
// the area is cut into horizontal shelves spanning its width; a rectangle goes on a shelf
// whose height suits it, at the left end of a free run. Shelves are split off a fully free
// shelf on demand (heights rounded up to 16, which keeps similar heights together) and
// merged back once fully free again. The owner serialises every call; nothing is locked.
//
// Coordinates are pixels from the top-left corner, y downwards, stored in 16 bits inside the
// shelves: the area is at most 32767 pixels each way (a larger size is clamped to that, a
// negative one to 0, and an empty area takes nothing).

#include <cstdint>
#include <string>
#include <vector>

namespace QX {

class BinAllocator {
public:
    struct Size {
        int32_t width = 0, height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };
    struct Point {
        int32_t x = 0, y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };

    class Shelf {
    public:
        // A free run of a shelf: x and length.
        struct Range {
            uint16_t x = 0;
            int16_t length = 0;
            int32_t end() const { return int32_t(x) + length; }
            friend bool operator==(const Range&, const Range&) = default;
        };

        Shelf(uint16_t y, uint16_t width, int16_t height);

        uint16_t y() const { return y_; }
        uint16_t width() const { return width_; }
        int16_t height() const { return height_; }
        uint16_t free_width() const { return free_width_; }
        // An upper bound of the longest free range: exact after a failed scan, the free
        // width after any allocation or free on the shelf.
        int16_t longest_free() const { return longest_free_; }
        const std::vector<Range>& ranges() const { return ranges_; }
        bool fully_free() const { return free_width_ == width_; }

        // Returns a run to the shelf, merged with the free runs it touches. False, with
        // nothing changed, for a run outside the shelf or overlapping a free run (a double
        // or forged free).
        bool dealloc(int16_t x, int16_t width);

    private:
        friend class BinAllocator;
        uint16_t y_;
        uint16_t width_;
        int16_t height_;
        uint16_t free_width_;
        int16_t longest_free_;
        std::vector<Range> ranges_; // by x, never overlapping nor touching
    };

    static constexpr int32_t max_side = 32767;

    explicit BinAllocator(Size size);

    Size size() const { return size_; }
    // An upper bound of what an allocation can still obtain: failures lower it, frees put it
    // back to the whole size.
    Size largest_request() const { return largest_; }
    const std::vector<Shelf>& shelves() const { return shelves_; }

    // Room for a rectangle: its top-left corner in origin and true; false with origin
    // untouched when it does not fit (or is empty or negative).
    bool alloc(Size size, Point& origin);
    // Gives back a rectangle an earlier alloc returned, with the same origin and size. False,
    // with nothing changed, when no shelf starts at origin.y or the run is not allocated.
    bool dealloc(Point origin, Size size);
    // The total free area: the sum over shelves of height times free width.
    int32_t free_space() const;
    // Appends a drawing of the packing in the engine's XML display-list description.
    void print(std::string& out) const;

private:
    void split(size_t index, int16_t height);

    Size size_;
    Size largest_;
    std::vector<Shelf> shelves_; // by y, tiling the area from y 0 without gaps
    mutable int32_t free_area_ = -1;
};

} // namespace QX
