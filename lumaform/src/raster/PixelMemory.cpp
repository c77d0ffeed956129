#include "raster/PixelMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "support/SharedWork.h"

namespace lmf {

namespace {

// While renderings are in progress, enough for several large ones side by side;
// once none is, what stays kept is no more than a couple of large pictures.
constexpr std::size_t busyBudget = std::size_t(512) << 20;
constexpr std::size_t idleBudget = std::size_t(64) << 20;

class KeptBytes {
public:
    KeptBytes() {
        detail::onLastRenderingEnded([this] { trim(idleBudget); });
    }

    std::uint8_t* take(std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            auto found = std::find_if(kept_.begin(), kept_.end(), [size](const Block& b) { return b.size == size; });
            if (found != kept_.end()) {
                std::uint8_t* bytes = found->bytes;
                kept_.erase(found);
                retained_ -= size;
                std::memset(bytes, 0, size);
                return bytes;
            }
        }
        auto* bytes = static_cast<std::uint8_t*>(std::calloc(1, size));
        if (!bytes) throw std::bad_alloc();
        return bytes;
    }

    void give(std::uint8_t* bytes, std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            if (retained_ + size <= busyBudget) {
                kept_.push_back({bytes, size});
                retained_ += size;
                return;
            }
        }
        std::free(bytes);
    }

private:
    struct Block {
        std::uint8_t* bytes;
        std::size_t size;
    };

    void trim(std::size_t budget) {
        std::vector<Block> freed;
        {
            std::lock_guard lock(mutex_);
            // The oldest go first.
            while (retained_ > budget && !kept_.empty()) {
                freed.push_back(kept_.front());
                retained_ -= kept_.front().size;
                kept_.erase(kept_.begin());
            }
        }
        for (const Block& block : freed) std::free(block.bytes);
    }

    std::mutex mutex_;
    std::vector<Block> kept_;
    std::size_t retained_ = 0;
};

KeptBytes& keptBytes() {
    static auto* const kept = new KeptBytes(); // never destroyed: images may give bytes back until exit
    return *kept;
}

} // namespace

std::uint8_t* takeZeroedBytes(std::size_t size) {
    if (size == 0) throw std::bad_alloc();
    return keptBytes().take(size);
}

void giveBackBytes(std::uint8_t* bytes, std::size_t size) {
    if (bytes) keptBytes().give(bytes, size);
}

} // namespace lmf
