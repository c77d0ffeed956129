#include "codecs/ZeroRunDeflate.h"

#include <DKFoundation/DKError.h>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// 0-255 literals, 256 the end of the block, 257-285 repeat lengths.
constexpr size_t kLiteralLengthSymbols = 286;
constexpr size_t kEndOfBlock = 256;
constexpr size_t kFirstLengthSymbol = 257;
constexpr unsigned kLiteralLengthLimit = 15;
constexpr size_t kCodeLengthSymbols = 19;
constexpr unsigned kCodeLengthLimit = 7;
// The order in which a block's header gives the code-length code's own lengths.
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
// More than a header's bits can take: 17 bits of fields, 19 three-bit lengths, and at
// most 14 bits for each of the 287 code lengths.
constexpr size_t kLongestHeaderBytes = 1024;

constexpr size_t kShortestRepeat = 3, kLongestRepeat = 258;
// What the tokeniser leaves for the writer: a byte value for a literal, kRepeatToken + n
// for n repeats of the byte before (always at distance 1).
constexpr uint16_t kRepeatToken = 256;
constexpr size_t kTokenKinds = kRepeatToken + kLongestRepeat + 1;
// At most 15 bits of code, 5 extra bits and the distance's one bit.
constexpr size_t kLongestTokenBytes = 3;

struct LengthCode {
    uint16_t symbol;
    uint8_t extraBits;
    uint16_t extra;
};

constexpr std::array<LengthCode, kLongestRepeat + 1> makeLengthCodes() {
    constexpr uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr uint8_t extraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::array<LengthCode, kLongestRepeat + 1> codes{};
    // Ascending, so that 258 ends with the symbol of its own rather than 284's last value.
    for (size_t code = 0; code < 29; ++code) {
        const size_t end = std::min<size_t>(base[code] + (size_t{1} << extraBits[code]), kLongestRepeat + 1);
        for (size_t length = base[code]; length < end; ++length) {
            codes[length] = {uint16_t(kFirstLengthSymbol + code), extraBits[code], uint16_t(length - base[code])};
        }
    }
    return codes;
}

constexpr std::array<LengthCode, kLongestRepeat + 1> kLengthCodes = makeLengthCodes();

} // namespace

uint64_t zeroByteMaskByWords(const uint8_t* p) {
    constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
    uint64_t mask = 0;
    for (size_t i = 0; i < 8; ++i) {
        uint64_t word;
        std::memcpy(&word, p + 8 * i, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        // The top bit of a byte ends up set when neither it nor the others were.
        const uint64_t zeroTops = ~(((word & low7) + low7) | word | low7);
        // Each byte's flag, moved to bit 56 + its place, then down.
        mask |= (((zeroTops >> 7) * 0x0102040810204080) >> 56) << (8 * i);
    }
    return mask;
}

uint64_t zeroByteMask(const uint8_t* p) {
#if defined(__SSE2__)
    // Sixteen bytes compared in one instruction, and their flags gathered in another.
    uint64_t mask = 0;
    for (size_t i = 0; i < 4; ++i) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_setzero_si128())))) << (16 * i);
    }
    return mask;
#else
    return zeroByteMaskByWords(p);
#endif
}

namespace {

// Bit i of word w set where byte 64w + i is zero, with the bits past the end clear and a
// clear word after them, so that every search below stops by the end.
void markZeros(const uint8_t* bytes, size_t size, std::vector<uint64_t>& zeros) {
    const size_t whole = size / 64;
    zeros.assign(whole + 2, 0);
    for (size_t w = 0; w < whole; ++w) zeros[w] = zeroByteMask(bytes + 64 * w);
    for (size_t i = whole * 64; i < size; ++i) zeros[whole] |= uint64_t(bytes[i] == 0) << (i % 64);
}

// Where the first run of four zeros or more starts at or after `from`, or `size`: a run
// of fewer costs less as literals than as a literal and a repeat.
size_t firstCodedRun(const std::vector<uint64_t>& zeros, size_t from, size_t size) {
    const size_t last = zeros.size() - 1;
    uint64_t notBefore = ~uint64_t{0} << (from % 64);
    for (size_t w = from / 64; w < last; ++w, notBefore = ~uint64_t{0}) {
        const uint64_t z = zeros[w], next = zeros[w + 1];
        const uint64_t starts = z & (z >> 1 | next << 63) & (z >> 2 | next << 62) & (z >> 3 | next << 61);
        if ((starts & notBefore) != 0) return w * 64 + size_t(std::countr_zero(starts & notBefore));
    }
    return size;
}

// Where the run of zeros at `from` ends.
size_t zeroRunEnd(const std::vector<uint64_t>& zeros, size_t from) {
    size_t w = from / 64;
    uint64_t others = ~zeros[w] & ~uint64_t{0} << (from % 64);
    while (others == 0) others = ~zeros[++w];
    return w * 64 + size_t(std::countr_zero(others));
}

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Tokens16 = uint16_t __attribute__((vector_size(32)));

// The literals from `from` to `to` as tokens, sixteen at a time where the bytes allow:
// tokens written past the last are written over by the next ones (the tokens have room
// for sixteen more than the bytes).
uint16_t* writeLiterals(const uint8_t* bytes, size_t size, size_t from, size_t to, uint16_t* out) {
    size_t i = from;
    for (; i < to && i + 16 <= size; i += 16) {
        Bytes16 chunk;
        std::memcpy(&chunk, bytes + i, 16);
        const Tokens16 widened = __builtin_convertvector(chunk, Tokens16);
        std::memcpy(out + (i - from), &widened, sizeof widened);
    }
    for (; i < to; ++i) out[i - from] = bytes[i];
    return out + (to - from);
}

// The bytes as tokens; returns how many were written. Everything between two runs of four
// zeros or more is literals.
size_t tokenise(const uint8_t* bytes, size_t size, const std::vector<uint64_t>& zeros, uint16_t* tokens) {
    uint16_t* out = tokens;
    for (size_t at = 0; at < size;) {
        const size_t run = firstCodedRun(zeros, at, size);
        out = writeLiterals(bytes, size, at, run, out);
        at = run;
        if (at == size) break;
        const size_t length = zeroRunEnd(zeros, at) - at;
        at += length;
        *out++ = 0;
        // Repeats of the longest length, but never leaving fewer than a repeat can cover.
        for (size_t left = length - 1; left > 0;) {
            const size_t repeat = left <= kLongestRepeat ? left : std::min(kLongestRepeat, left - kShortestRepeat);
            *out++ = uint16_t(kRepeatToken + repeat);
            left -= repeat;
        }
    }
    return size_t(out - tokens);
}

// How often each kind of token occurs, counted in four tables, token i into table i % 4:
// a stretch of one kind then does not wait for its own count to be stored.
std::array<uint32_t, kTokenKinds> tokenCounts(const uint16_t* tokens, size_t count) {
    std::array<std::array<uint32_t, kTokenKinds>, 4> tables{};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (size_t k = 0; k < 4; ++k) ++tables[k][tokens[i + k]];
    }
    for (; i < count; ++i) ++tables[0][tokens[i]];
    std::array<uint32_t, kTokenKinds> counts{};
    for (const auto& table : tables) {
        for (size_t t = 0; t < kTokenKinds; ++t) counts[t] += table[t];
    }
    return counts;
}

uint16_t reversedBits(uint16_t code, unsigned count) {
    uint16_t reversed = 0;
    for (unsigned i = 0; i < count; ++i, code >>= 1) reversed = uint16_t(reversed << 1 | (code & 1));
    return reversed;
}

// The canonical codes of the lengths, bit-reversed for writing from the low bit up.
void canonicalCodes(const uint8_t* lengths, size_t count, uint16_t* codes) {
    uint16_t lengthCounts[kLiteralLengthLimit + 1] = {};
    for (size_t s = 0; s < count; ++s) ++lengthCounts[lengths[s]];
    lengthCounts[0] = 0;
    uint16_t next[kLiteralLengthLimit + 1] = {};
    for (unsigned bits = 1, code = 0; bits <= kLiteralLengthLimit; ++bits) {
        code = (code + lengthCounts[bits - 1]) << 1;
        next[bits] = uint16_t(code);
    }
    for (size_t s = 0; s < count; ++s) {
        codes[s] = lengths[s] ? reversedBits(next[lengths[s]]++, lengths[s]) : 0;
    }
}

// One step of the run-length coded code lengths: a length (0-15) or a repeat (16-18)
// with its count.
struct CodeLengthStep {
    uint8_t symbol;
    uint8_t extra;
};

constexpr unsigned kExtraBitsOfRepeat[3] = {2, 3, 7}; // symbols 16, 17, 18

size_t runLengthCoded(const uint8_t* lengths, size_t count, CodeLengthStep* steps) {
    CodeLengthStep* out = steps;
    for (size_t i = 0; i < count;) {
        const uint8_t value = lengths[i];
        size_t run = 1;
        while (i + run < count && lengths[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min<size_t>(run, 138))
                *out++ = {18, uint8_t(std::min<size_t>(run, 138) - 11)};
            if (run >= 3) {
                *out++ = {17, uint8_t(run - 3)};
                run = 0;
            }
        } else {
            *out++ = {value, 0};
            --run;
            for (; run >= 3; run -= std::min<size_t>(run, 6)) *out++ = {16, uint8_t(std::min<size_t>(run, 6) - 3)};
        }
        for (; run > 0; --run) *out++ = {value, 0};
    }
    return size_t(out - steps);
}

// Symbols are sorted as one key each: the weight above, the symbol in the low 16 bits.
uint64_t weightOf(uint64_t leaf) { return leaf >> 16; }
size_t symbolOf(uint64_t leaf) { return size_t(leaf & 0xffff); }

// Huffman's code over the leaves, lightest first: the depth of each in the tree built by
// joining the two lightest of the leaves and joined nodes left, which are made in order
// of weight, so the two queues stay sorted without a heap. False, with nothing written,
// when the tree is deeper than `limit`.
bool huffmanLengths(const std::vector<uint64_t>& leaves, unsigned limit, uint8_t* lengths) {
    const size_t n = leaves.size(), nodes = 2 * n - 1;
    std::vector<uint64_t> weights(nodes);
    std::vector<uint32_t> parents(nodes);
    for (size_t i = 0; i < n; ++i) weights[i] = weightOf(leaves[i]);
    size_t leaf = 0, joined = n;
    const auto takeLightest = [&](size_t made) {
        return leaf < n && (joined == made || weights[leaf] <= weights[joined]) ? leaf++ : joined++;
    };
    for (size_t made = n; made < nodes; ++made) {
        const size_t a = takeLightest(made), b = takeLightest(made);
        weights[made] = weights[a] + weights[b];
        parents[a] = parents[b] = uint32_t(made);
    }
    // Every node's parent comes after it: depths from the root down.
    std::vector<uint8_t> depths(nodes, 0);
    for (size_t i = nodes - 1; i-- > 0;) depths[i] = uint8_t(std::min(depths[parents[i]] + 1, 255));
    if (*std::max_element(depths.begin(), depths.begin() + ptrdiff_t(n)) > limit) return false;
    for (size_t i = 0; i < n; ++i) lengths[symbolOf(leaves[i])] = depths[i];
    return true;
}

// Package-merge: the best code within `limit` over the leaves, lightest first. Level
// `limit` - 1 (the deepest) lists the leaves alone; each level above merges the leaves
// with the pairs of its level below, lightest first. Only which items are leaves is kept
// per level.
void packageMergeLengths(const std::vector<uint64_t>& leaves, unsigned limit, uint8_t* lengths) {
    const size_t n = leaves.size(), width = 2 * n;
    std::vector<uint8_t> isLeaf(limit * width, 0);
    std::vector<uint64_t> below(n), merged;
    for (size_t i = 0; i < n; ++i) below[i] = weightOf(leaves[i]);
    std::fill_n(isLeaf.begin() + ptrdiff_t((limit - 1) * width), n, uint8_t(1));
    for (unsigned level = limit - 1; level-- > 0;) {
        const size_t packages = below.size() / 2;
        merged.clear();
        size_t leaf = 0, package = 0;
        while (leaf < n || package < packages) {
            const uint64_t packageWeight = package < packages ? below[2 * package] + below[2 * package + 1] : 0;
            const bool takeLeaf = package == packages || (leaf < n && weightOf(leaves[leaf]) <= packageWeight);
            isLeaf[level * width + merged.size()] = takeLeaf;
            merged.push_back(takeLeaf ? weightOf(leaves[leaf++]) : packageWeight);
            package += takeLeaf ? 0 : 1;
        }
        std::swap(below, merged);
    }
    // The first 2n - 2 items of the top level make the code: every leaf among them adds a
    // bit to its symbol, every package among them stands for two items of the level below.
    // Leaves keep their order in every list, so the leaves taken are the lightest ones.
    size_t taken = 2 * n - 2;
    for (unsigned level = 0; level < limit && taken > 0; ++level) {
        const auto first = isLeaf.begin() + ptrdiff_t(level * width);
        const size_t leavesTaken = size_t(std::count(first, first + ptrdiff_t(taken), uint8_t(1)));
        for (size_t i = 0; i < leavesTaken; ++i) ++lengths[symbolOf(leaves[i])];
        taken = 2 * (taken - leavesTaken);
    }
}

} // namespace

void limitedCodeLengths(const uint32_t* frequencies, size_t count, unsigned limit, uint8_t* lengths) {
    DK_ASSERT(count >= 2 && count <= 0x10000 && limit < 32 && count <= (size_t{1} << limit),
              "a code of these lengths cannot exist");
    // The used symbols, lightest first; the lowest unused ones join when fewer than two are
    // used.
    std::vector<uint64_t> leaves;
    for (size_t s = 0; s < count; ++s) {
        if (frequencies[s] != 0) leaves.push_back(uint64_t(frequencies[s]) << 16 | s);
    }
    for (size_t s = 0; leaves.size() < 2; ++s) {
        if (frequencies[s] == 0) leaves.push_back(s);
    }
    std::sort(leaves.begin(), leaves.end());
    std::fill(lengths, lengths + count, uint8_t(0));
    // Huffman's code is the best of all; only when it is too deep is the slower search for
    // the best code within the limit needed.
    if (!huffmanLengths(leaves, limit, lengths)) packageMergeLengths(leaves, limit, lengths);
}

ZeroRunZlibWriter::ZeroRunZlibWriter() {
    // Deflate with a 32 KB window, the fastest level's flags.
    ensureRoomFor(2);
    out_[written_++] = 0x78;
    out_[written_++] = 0x01;
}

void ZeroRunZlibWriter::ensureRoomFor(size_t bytes) {
    // Eight more for the bit writer's whole-word stores.
    const size_t needed = written_ + bytes + 8;
    if (needed <= capacity_) return;
    // Left uninitialised: every byte is written before it is read.
    capacity_ = std::max(needed, capacity_ * 2);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity_]);
    if (written_ > 0) std::memcpy(grown.get(), out_.get(), written_);
    out_ = std::move(grown);
}

void ZeroRunZlibWriter::writeBits(uint32_t bits, unsigned count) {
    pendingBits_ |= uint64_t(bits) << pendingCount_;
    pendingCount_ += count;
    std::memcpy(out_.get() + written_, &pendingBits_, 8);
    written_ += pendingCount_ / 8;
    pendingBits_ >>= pendingCount_ & ~7u;
    pendingCount_ &= 7;
}

void ZeroRunZlibWriter::appendBlock(const uint8_t* bytes, size_t size, bool last) {
    DK_ASSERT(!ended_, "a zlib stream takes no block after its last");
    ended_ = last;
    adler_ = libdeflate_adler32(adler_, bytes, size);
    if (tokens_.size() < size + 16) tokens_.resize(size + 16);
    markZeros(bytes, size, zeros_);
    const size_t tokenCount = tokenise(bytes, size, zeros_, tokens_.data());
    const std::array<uint32_t, kTokenKinds> counts = tokenCounts(tokens_.data(), tokenCount);

    std::array<uint32_t, kLiteralLengthSymbols> frequencies{};
    std::copy(counts.begin(), counts.begin() + 256, frequencies.begin());
    frequencies[kEndOfBlock] = 1;
    for (size_t length = kShortestRepeat; length <= kLongestRepeat; ++length) {
        frequencies[kLengthCodes[length].symbol] += counts[kRepeatToken + length];
    }
    uint8_t codeLengths[kLiteralLengthSymbols];
    uint16_t codes[kLiteralLengthSymbols];
    limitedCodeLengths(frequencies.data(), kLiteralLengthSymbols, kLiteralLengthLimit, codeLengths);
    canonicalCodes(codeLengths, kLiteralLengthSymbols, codes);

    ensureRoomFor(kLongestHeaderBytes + tokenCount * kLongestTokenBytes + kLongestTokenBytes);
    writeHeader(last, codeLengths);

    // Every token's bits in one word: a repeat's length code, its extra bits, then the
    // distance's code, the single one-bit code 0.
    std::array<uint32_t, kTokenKinds> tokenBits{};
    std::array<uint8_t, kTokenKinds> tokenBitCount{};
    for (size_t t = 0; t < 256; ++t) tokenBits[t] = codes[t], tokenBitCount[t] = codeLengths[t];
    for (size_t length = kShortestRepeat; length <= kLongestRepeat; ++length) {
        const LengthCode& code = kLengthCodes[length];
        const unsigned bits = codeLengths[code.symbol];
        tokenBits[kRepeatToken + length] = codes[code.symbol] | uint32_t(code.extra) << bits;
        tokenBitCount[kRepeatToken + length] = uint8_t(bits + code.extraBits + 1);
    }
    writeTokens(tokenCount, tokenBits.data(), tokenBitCount.data());
    writeBits(codes[kEndOfBlock], codeLengths[kEndOfBlock]);
}

void ZeroRunZlibWriter::writeTokens(size_t count, const uint32_t* tokenBits, const uint8_t* tokenBitCount) {
    // The writer's state in locals, so that the loop keeps it in registers.
    uint8_t* at = out_.get() + written_;
    uint64_t pending = pendingBits_;
    unsigned pendingCount = pendingCount_;
    const uint16_t* tokens = tokens_.data();
    for (size_t i = 0; i < count; ++i) {
        const uint16_t token = tokens[i];
        pending |= uint64_t(tokenBits[token]) << pendingCount;
        pendingCount += tokenBitCount[token];
        std::memcpy(at, &pending, 8);
        at += pendingCount / 8;
        pending >>= pendingCount & ~7u;
        pendingCount &= 7;
    }
    written_ = size_t(at - out_.get());
    pendingBits_ = pending;
    pendingCount_ = pendingCount;
}

void ZeroRunZlibWriter::writeHeader(bool last, const uint8_t* literalLengthLengths) {
    size_t literalLengthCodes = kLiteralLengthSymbols;
    while (literalLengthCodes > kFirstLengthSymbol && literalLengthLengths[literalLengthCodes - 1] == 0) {
        --literalLengthCodes;
    }
    // Both codes' lengths as one sequence; the distance code is a single code of one bit.
    uint8_t lengths[kLiteralLengthSymbols + 1];
    std::copy(literalLengthLengths, literalLengthLengths + literalLengthCodes, lengths);
    lengths[literalLengthCodes] = 1;
    CodeLengthStep steps[kLiteralLengthSymbols + 1];
    const size_t stepCount = runLengthCoded(lengths, literalLengthCodes + 1, steps);

    uint32_t frequencies[kCodeLengthSymbols] = {};
    for (size_t i = 0; i < stepCount; ++i) ++frequencies[steps[i].symbol];
    uint8_t codeLengths[kCodeLengthSymbols];
    uint16_t codes[kCodeLengthSymbols];
    limitedCodeLengths(frequencies, kCodeLengthSymbols, kCodeLengthLimit, codeLengths);
    canonicalCodes(codeLengths, kCodeLengthSymbols, codes);
    size_t codeLengthCodes = kCodeLengthSymbols;
    while (codeLengthCodes > 4 && codeLengths[kCodeLengthOrder[codeLengthCodes - 1]] == 0) --codeLengthCodes;

    writeBits(last ? 1 : 0, 1);
    writeBits(2, 2); // Huffman codes of the block's own
    writeBits(uint32_t(literalLengthCodes - kFirstLengthSymbol), 5);
    writeBits(0, 5); // one distance code
    writeBits(uint32_t(codeLengthCodes - 4), 4);
    for (size_t i = 0; i < codeLengthCodes; ++i) writeBits(codeLengths[kCodeLengthOrder[i]], 3);
    for (size_t i = 0; i < stepCount; ++i) {
        const CodeLengthStep step = steps[i];
        writeBits(codes[step.symbol], codeLengths[step.symbol]);
        if (step.symbol >= 16) writeBits(step.extra, kExtraBitsOfRepeat[step.symbol - 16]);
    }
}

std::span<const uint8_t> ZeroRunZlibWriter::finish() {
    DK_ASSERT(ended_ && pendingCount_ <= 7, "a zlib stream ends once, after its last block");
    ensureRoomFor(1 + 4);
    if (pendingCount_ > 0) out_[written_++] = uint8_t(pendingBits_);
    // Past any count of pending bits, so that a second call fails.
    pendingCount_ = 8;
    for (int shift = 24; shift >= 0; shift -= 8) out_[written_++] = uint8_t(adler_ >> shift);
    return {out_.get(), written_};
}
