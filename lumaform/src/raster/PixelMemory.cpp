#include "raster/PixelMemory.h"

#include <DKFoundation/ProcessHeap.h>
#include <Lumaform/KeptMemory.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "raster/RowRuns.h"
#include "support/IdleTimer.h"
#include "support/SharedWork.h"

namespace lmf {

namespace {

// While renderings come one after another, enough for several large ones side by
// side; once none has run for idleDelay, what stays kept is no more than a couple
// of large pictures.
constexpr std::size_t busyBudget = std::size_t(512) << 20;
constexpr std::size_t idleBudget = std::size_t(64) << 20;
constexpr auto idleDelay = std::chrono::seconds(2);
// A kept block serves a buffer of at least 1/maximumWaste of its size.
constexpr std::size_t maximumWaste = 8;

// Large zeroed buffers are cleared only on the pages that were written before: the heap
// hands back memory a finished pass freed, whose pages that pass never drew on are
// still unmapped and read as zero; clearing them would map them for nothing.
void zeroWrittenPages(std::uint8_t* bytes, std::size_t size) {
    const std::vector<bool> never = size >= pageScanFrom ? pagesNeverWritten(bytes, size) : std::vector<bool>();
    if (never.empty()) {
        std::memset(bytes, 0, size);
        return;
    }
    static const std::size_t pageSize = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(bytes), end = start + size;
    const std::uintptr_t firstPage = start / pageSize;
    // Runs of written pages, each cleared at once.
    std::size_t i = 0;
    while (i < never.size()) {
        if (never[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < never.size() && !never[j]) ++j;
        const std::uintptr_t from = std::max(start, (firstPage + i) * pageSize);
        const std::uintptr_t to = std::min(end, (firstPage + j) * pageSize);
        std::memset(reinterpret_cast<void*>(from), 0, to - from);
        i = j;
    }
}

// Fresh blocks from this size take huge pages where the system gives them: a frame's
// pixels first touched a 4 KB page at a time cost a fault each, which for a large picture
// takes longer than drawing it.
constexpr std::size_t hugePageSize = std::size_t(2) << 20;

class KeptBytes;
KeptBytes& keptBytes();

class KeptBytes {
public:
    KeptBytes() {
        detail::onLastRenderingEnded([this] { becameIdle(); });
    }

    std::uint8_t* take(std::size_t size, bool zeroed, std::size_t waste = maximumWaste) {
        {
            std::lock_guard lock(mutex_);
            if (const auto found = bestFit(size, waste); found != kept_.end()) {
                const Block block = *found;
                kept_.erase(found);
                retained_ -= block.size;
                if (block.size != size) lentLarger_.emplace(block.bytes, block.size);
                if (zeroed) zeroWrittenPages(block.bytes, size);
                return block.bytes;
            }
        }
        if (zeroed && size < pageScanFrom) {
            auto* bytes = static_cast<std::uint8_t*>(std::calloc(1, size));
            if (!bytes) throw std::bad_alloc();
            return bytes;
        }
        auto* bytes = static_cast<std::uint8_t*>(std::malloc(size));
        if (!bytes) throw std::bad_alloc();
        if (size >= hugePageSize) dk::adviseHugePages(bytes, size);
        if (zeroed) zeroWrittenPages(bytes, size);
        return bytes;
    }

    void give(std::uint8_t* bytes, std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            // A block lent for a smaller buffer comes back whole.
            if (const auto lent = lentLarger_.find(bytes); lent != lentLarger_.end()) {
                size = lent->second;
                lentLarger_.erase(lent);
            }
            if (keeping_ && retained_ + size <= busyBudget) {
                kept_.push_back({bytes, size});
                retained_ += size;
                return;
            }
        }
        std::free(bytes);
    }

    void keep(bool keeping) {
        {
            std::lock_guard lock(mutex_);
            keeping_ = keeping;
        }
        if (!keeping) trim(0);
    }

    std::size_t retained() {
        std::lock_guard lock(mutex_);
        return retained_;
    }

    void trim(std::size_t budget) {
        std::vector<Block> freed;
        {
            std::lock_guard lock(mutex_);
            // The oldest go first.
            std::size_t count = 0;
            while (retained_ > budget && count < kept_.size()) retained_ -= kept_[count++].size;
            freed.assign(kept_.begin(), kept_.begin() + std::ptrdiff_t(count));
            kept_.erase(kept_.begin(), kept_.begin() + std::ptrdiff_t(count));
        }
        for (const Block& block : freed) std::free(block.bytes);
    }

private:
    struct Block {
        std::uint8_t* bytes;
        std::size_t size;
    };

    // The smallest kept block that holds `size` bytes without wasting most of itself,
    // the most recently given back among equals (its pages are the likeliest in
    // cache). The passes of one picture ask for many sizes up to the picture's own,
    // so one frame-sized block serves a layer, then a plane, then a coverage, and a
    // one-shot export touches the pages of only a few frames in all.
    std::vector<Block>::iterator bestFit(std::size_t size, std::size_t waste) {
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->size < size || it->size / waste > size) continue;
            if (best == kept_.end() || it->size <= best->size) best = it;
        }
        return best;
    }

    // Called as the last rendering in progress ends: the memory is let go only if
    // no other rendering starts within idleDelay, so renderings in a row (an
    // export's pictures, a preview redrawn as a slider moves) keep their pages.
    // Nothing is kept while keeping is off, and then no timer is started.
    void becameIdle() {
        {
            std::lock_guard lock(mutex_);
            if (!keeping_) return;
        }
        std::lock_guard lock(idleMutex_);
        if (!idleTimer_) {
            if (exiting_) return;
            // The trim runs on the timer's thread, under neither lock taken here. A
            // rendering in progress when it comes makes it do nothing; its end restarts
            // the delay.
            idleTimer_ = std::make_unique<IdleTimer>(idleDelay, [this] {
                if (!detail::renderingInProgress()) trim(idleBudget);
            });
            timerProcess_ = ::getpid();
            std::atexit([] { keptBytes().stopIdleTimer(); });
        }
        idleTimer_->restart();
    }

public:
    // As the process exits: the timer's thread is stopped and joined, and no other
    // starts. (A child forked since has no such thread to join.)
    void stopIdleTimer() {
        std::unique_ptr<IdleTimer> timer;
        {
            std::lock_guard lock(idleMutex_);
            exiting_ = true;
            timer = std::move(idleTimer_);
        }
        if (timer && timerProcess_ != ::getpid()) (void)timer.release();
    }

private:
    std::mutex mutex_;
    std::vector<Block> kept_;
    std::size_t retained_ = 0;
    bool keeping_ = true;
    // Blocks handed out for a buffer smaller than themselves, by address, with their size.
    std::unordered_map<std::uint8_t*, std::size_t> lentLarger_;

    std::mutex idleMutex_;
    std::unique_ptr<IdleTimer> idleTimer_;
    pid_t timerProcess_ = 0;
    bool exiting_ = false;
};

KeptBytes& keptBytes() {
    static auto* const kept = new KeptBytes(); // never destroyed: images may give bytes back until exit
    return *kept;
}

} // namespace

std::uint8_t* takeBytes(std::size_t size) {
    if (size == 0) throw std::bad_alloc();
    return keptBytes().take(size, false);
}

std::uint8_t* takeZeroedBytes(std::size_t size) {
    if (size == 0) throw std::bad_alloc();
    return keptBytes().take(size, true);
}

HeldBytes takeHeldBytes(std::size_t size) {
    if (size == 0) throw std::bad_alloc();
    // Held from one rendering to the next, a block may be at most twice their size:
    // a larger one would keep pages the next rendering's frames could use.
    if (size >= KeptAllocator<std::uint8_t>::keptFrom)
        return {keptBytes().take(size, false, 2), GiveBackHeldBytes{size}};
    return {new std::uint8_t[size], GiveBackHeldBytes{size}};
}

void GiveBackHeldBytes::operator()(std::uint8_t* bytes) const {
    if (size >= KeptAllocator<std::uint8_t>::keptFrom) return giveBackBytes(bytes, size);
    delete[] bytes;
}

void giveBackBytes(std::uint8_t* bytes, std::size_t size) {
    if (bytes) keptBytes().give(bytes, size);
}

void trimKeptBytes(std::size_t bytes) { keptBytes().trim(bytes); }

std::size_t keptByteCount() { return keptBytes().retained(); }

std::vector<bool> pagesNeverWritten(const std::uint8_t* bytes, std::size_t size) {
    static const std::size_t pageSize = std::size_t(::sysconf(_SC_PAGESIZE));
    if (size == 0 || pageSize == 0) return {};
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(bytes) / pageSize;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(bytes) + size - 1) / pageSize;
    const std::size_t count = last - first + 1;
    // One word a page: bit 63 says it is in memory, bit 62 that it is swapped out.
    const int file = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (file < 0) return {};
    std::vector<std::uint64_t> entries(count);
    const auto wanted = ssize_t(count * sizeof(std::uint64_t));
    const bool read = ::pread(file, entries.data(), std::size_t(wanted), off_t(first * sizeof(std::uint64_t))) ==
                      wanted;
    ::close(file);
    if (!read) return {};
    std::vector<bool> never(count);
    for (std::size_t i = 0; i < count; ++i) never[i] = (entries[i] >> 62) == 0;
    return never;
}

void keepPixelMemoryForLaterRenderings(bool keep) { keptBytes().keep(keep); }

WrittenColumns::WrittenColumns(const std::uint8_t* data, std::size_t width, std::size_t height, std::size_t bytesPerRow)
    : data_(data), width_(width), bytesPerRow_(bytesPerRow) {
    const std::size_t size = height == 0 ? 0 : bytesPerRow * (height - 1) + width * 4;
    if (size < pageScanFrom) return;
    never_ = pagesNeverWritten(data, size);
    if (never_.empty()) return;
    pageSize_ = std::size_t(::sysconf(_SC_PAGESIZE));
    firstPage_ = reinterpret_cast<std::uintptr_t>(data) / pageSize_;
}

WrittenColumns::Span WrittenColumns::drawnSpan(std::size_t y, std::uint32_t mask) const {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data_ + y * bytesPerRow_);
    Span span{width_, width_};
    // Runs left to right: the first run with such a pixel gives the start, the last the end.
    eachRun(y, [&](std::size_t from, std::size_t to) {
        const std::size_t first = endOfClearWords(row, from, to, mask);
        if (first == to) return;
        if (span.first == width_) span.first = first;
        span.end = startOfEndingClearWords(row, first, to, mask);
    });
    return span;
}

} // namespace lmf
