// The zero-run coder's streams must inflate, with zlib's own reader, to exactly the bytes
// they were made from, whatever the bytes and wherever the blocks end; its code lengths
// must make complete codes within their limit and cost no more than the best such code.

#include "codecs/ZeroRunDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The stream of `bytes` with a block ending at each of `blockEnds` and at the end.
Bytes zeroRunStream(const Bytes& bytes, const std::vector<size_t>& blockEnds) {
    ZeroRunZlibWriter writer;
    size_t start = 0;
    for (size_t end : blockEnds) {
        writer.appendBlock(bytes.data() + start, end - start, false);
        start = end;
    }
    writer.appendBlock(bytes.data() + start, bytes.size() - start, true);
    const std::span<const uint8_t> stream = writer.finish();
    return Bytes(stream.begin(), stream.end());
}

// What zlib reads from the stream; fails the test unless it ends exactly where the
// stream does with a matching checksum.
Bytes inflated(const Bytes& stream, size_t expectedSize) {
    Bytes out(expectedSize + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

Bytes zeros(size_t count) { return Bytes(count, 0); }

// Non-zero bytes between zero runs of the given lengths, with a run at each end.
Bytes runsOf(std::initializer_list<size_t> lengths) {
    Bytes bytes;
    uint8_t value = 1;
    for (size_t length : lengths) {
        bytes.insert(bytes.end(), length, 0);
        bytes.push_back(value);
        value = uint8_t(value % 255 + 1);
    }
    bytes.insert(bytes.end(), 5, 0);
    return bytes;
}

Bytes randomBytes(size_t count, uint32_t seed) {
    Bytes bytes(count);
    for (auto& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = uint8_t(seed >> 16);
    }
    return bytes;
}

// Symbol i + 1 as often as the i-th Fibonacci number: a plain Huffman code for these
// counts is deeper than any deflate code may be.
Bytes fibonacciCounts(size_t symbols) {
    Bytes bytes;
    size_t a = 1, b = 1;
    for (size_t i = 0; i < symbols; ++i) {
        bytes.insert(bytes.end(), a, uint8_t(i + 1));
        b = std::exchange(a, a + b);
    }
    // Interleaved, so no run of one byte stands for the counts.
    Bytes shuffled(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) shuffled[(i * 7919) % bytes.size()] = bytes[i];
    return shuffled;
}

Bytes transparentRowsWithEdges() {
    // Three filtered 2048-pixel RGBA rows of clear pixels, each after its filter type.
    Bytes bytes;
    for (int row = 0; row < 3; ++row) {
        bytes.push_back(1);
        bytes.insert(bytes.end(), 2048 * 4, 0);
    }
    return bytes;
}

} // namespace

TEST(ZeroRunDeflate, StreamsInflateToTheirBytes) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"one zero", zeros(1)},
        {"one non-zero byte", {7}},
        {"all zeros", zeros(100000)},
        {"runs around what a repeat covers", runsOf({1, 2, 3, 4, 5, 6, 258, 259, 260, 261, 262, 515, 516, 517, 518})},
        {"runs at both ends", runsOf({40, 3, 4, 40})},
        {"transparent rows", transparentRowsWithEdges()},
        {"no zeros",
         [] {
             Bytes bytes(5000);
             for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 255 + 1);
             return bytes;
         }()},
        {"one byte value only", Bytes(3000, 0x7f)},
        {"random, every value", randomBytes(70000, 7)},
        {"counts that need limiting", fibonacciCounts(26)},
    };
    for (const Case& c : cases) {
        const size_t size = c.bytes.size();
        // One block; blocks that end inside runs and between them; an empty block.
        const std::vector<std::vector<size_t>> splits = {{},
                                                         {size / 3, size / 3, 2 * size / 3},
                                                         {std::min<size_t>(size, 1), std::min<size_t>(size, 262)}};
        for (const auto& blockEnds : splits) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(blockEnds.size() + 1) + " blocks");
            EXPECT_EQ(inflated(zeroRunStream(c.bytes, blockEnds), size), c.bytes);
        }
    }
}

TEST(ZeroRunDeflate, BlocksEndingEveryFewBytesStillInflate) {
    const Bytes bytes = runsOf({300, 1, 4, 2, 17, 259, 3, 1000});
    for (size_t step : {1, 2, 3, 4, 5, 16, 17}) {
        SCOPED_TRACE(step);
        std::vector<size_t> blockEnds;
        for (size_t end = step; end < bytes.size(); end += step) blockEnds.push_back(end);
        EXPECT_EQ(inflated(zeroRunStream(bytes, blockEnds), bytes.size()), bytes);
    }
}

TEST(ZeroRunDeflate, RunsCostFarLessThanTheirBytes) {
    // Clear rows come to a few bytes per kilobyte; bytes without zeros come to about their
    // size, never much more.
    EXPECT_LT(zeroRunStream(transparentRowsWithEdges(), {}).size(), 100u);
    const Bytes noise = randomBytes(65536, 3);
    EXPECT_LT(zeroRunStream(noise, {}).size(), noise.size() + noise.size() / 50);
}

namespace {

// The total bits of a code: each symbol's count times its length.
uint64_t codeCost(const std::vector<uint32_t>& frequencies, const std::vector<uint8_t>& lengths) {
    uint64_t cost = 0;
    for (size_t s = 0; s < frequencies.size(); ++s) cost += uint64_t(frequencies[s]) * lengths[s];
    return cost;
}

// The cost of the best code with no length limit, from the sum of every merge Huffman's
// construction makes.
uint64_t huffmanCost(const std::vector<uint32_t>& frequencies) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> weights;
    for (uint32_t f : frequencies) {
        if (f != 0) weights.push(f);
    }
    uint64_t cost = 0;
    while (weights.size() > 1) {
        const uint64_t a = weights.top();
        weights.pop();
        const uint64_t b = weights.top();
        weights.pop();
        cost += a + b;
        weights.push(a + b);
    }
    return cost;
}

// The cost of the best complete code within `limit` over the used symbols, by trying
// every set of lengths: the most frequent symbols take the shortest ones.
uint64_t bestLimitedCost(std::vector<uint32_t> frequencies, unsigned limit) {
    std::erase(frequencies, 0u);
    std::sort(frequencies.rbegin(), frequencies.rend());
    uint64_t best = UINT64_MAX;
    std::vector<unsigned> lengths(frequencies.size());
    std::function<void(size_t, unsigned, double)> tryFrom = [&](size_t i, unsigned shortest, double kraft) {
        if (i == frequencies.size()) {
            if (kraft == 1.0) {
                uint64_t cost = 0;
                for (size_t k = 0; k < i; ++k) cost += uint64_t(frequencies[k]) * lengths[k];
                best = std::min(best, cost);
            }
            return;
        }
        for (unsigned length = shortest; length <= limit; ++length) {
            const double sum = kraft + 1.0 / double(1u << length);
            if (sum > 1.0) continue;
            lengths[i] = length;
            tryFrom(i + 1, length, sum);
        }
    };
    tryFrom(0, 1, 0.0);
    return best;
}

// Fails the test unless the lengths fill the code space exactly, with at least two codes,
// none longer than the limit, and a code for every used symbol.
void expectCompleteWithin(const std::vector<uint32_t>& frequencies, const std::vector<uint8_t>& lengths,
                          unsigned limit) {
    uint64_t space = 0;
    size_t coded = 0;
    for (size_t s = 0; s < lengths.size(); ++s) {
        ASSERT_LE(lengths[s], limit);
        if (frequencies[s] != 0) EXPECT_GT(lengths[s], 0) << "symbol " << s;
        if (lengths[s] == 0) continue;
        ++coded;
        space += uint64_t{1} << (limit - lengths[s]);
    }
    EXPECT_EQ(space, uint64_t{1} << limit);
    EXPECT_GE(coded, 2u);
}

} // namespace

TEST(ZeroRunDeflate, CodeLengthsAreCompleteWithinTheLimitAndCostTheLeast) {
    struct Case {
        const char* what;
        std::vector<uint32_t> frequencies;
        unsigned limit;
    };
    const Case cases[] = {
        {"two used", {0, 5, 0, 9}, 7},
        {"one used", {0, 0, 4, 0}, 7},
        {"none used", {0, 0, 0}, 7},
        {"even", {3, 3, 3, 3, 3, 3, 3, 3}, 3},
        {"powers of two, unlimited", {1, 1, 2, 4, 8, 16, 32, 64}, 15},
        {"powers of two, limited to 4", {1, 1, 2, 4, 8, 16, 32, 64}, 4},
        {"powers of two, limited to 3", {1, 1, 2, 4, 8, 16, 32, 64}, 3},
        {"skewed with gaps, limited to 4", {1000, 0, 1, 1, 0, 2, 3, 5, 8, 13, 0}, 4},
        {"Fibonacci, limited to 5", {1, 1, 2, 3, 5, 8, 13, 21, 34, 55}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> lengths(c.frequencies.size());
        limitedCodeLengths(c.frequencies.data(), c.frequencies.size(), c.limit, lengths.data());
        expectCompleteWithin(c.frequencies, lengths, c.limit);
        const size_t used =
            size_t(std::count_if(c.frequencies.begin(), c.frequencies.end(), [](uint32_t f) { return f; }));
        if (used >= 2) EXPECT_EQ(codeCost(c.frequencies, lengths), bestLimitedCost(c.frequencies, c.limit));
    }
}

TEST(ZeroRunDeflate, CodeLengthsOfAWholeAlphabetFitDeflate) {
    // Deflate's literal and length alphabet: Fibonacci counts, which a plain Huffman code
    // makes 24 bits deep, then random counts with gaps.
    std::vector<uint32_t> frequencies(286);
    uint32_t a = 1, b = 1, seed = 11;
    for (size_t s = 0; s < frequencies.size(); ++s) {
        seed = seed * 1103515245 + 12345;
        frequencies[s] = s < 25 ? std::exchange(a, a + b) : s % 5 == 0 ? 0 : (seed >> 16) % 1000;
        if (s < 25) b = frequencies[s];
    }
    std::vector<uint8_t> lengths(frequencies.size());
    // With room enough the code is a Huffman code.
    limitedCodeLengths(frequencies.data(), frequencies.size(), 30, lengths.data());
    EXPECT_EQ(codeCost(frequencies, lengths), huffmanCost(frequencies));
    EXPECT_GT(*std::max_element(lengths.begin(), lengths.end()), 15);

    limitedCodeLengths(frequencies.data(), frequencies.size(), 15, lengths.data());
    expectCompleteWithin(frequencies, lengths, 15);
}

// The word arithmetic that stands in for the sixteen-byte compares on other processors
// flags the same bytes: every byte value at every place, and random mixes of zeros.
TEST(ZeroRunDeflate, WordArithmeticFindsTheZerosTheComparesFind) {
    uint8_t bytes[64];
    for (unsigned value = 0; value < 256; ++value) {
        for (size_t place = 0; place < 64; ++place) {
            std::fill(std::begin(bytes), std::end(bytes), uint8_t(value == 0 ? 1 : 0));
            bytes[place] = uint8_t(value);
            ASSERT_EQ(zeroByteMaskByWords(bytes), zeroByteMask(bytes)) << value << " at " << place;
        }
    }
    uint32_t state = 99;
    for (int round = 0; round < 1000; ++round) {
        for (uint8_t& byte : bytes) {
            state = state * 1103515245 + 12345;
            byte = (state >> 16) % 3 == 0 ? 0 : uint8_t(state >> 24);
        }
        ASSERT_EQ(zeroByteMaskByWords(bytes), zeroByteMask(bytes));
    }
}
