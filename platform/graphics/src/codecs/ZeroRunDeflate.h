#pragma once

// A zlib stream made for the filtered rows of rendered pictures, where flat colour and
// clear pixels leave nine bytes in ten in runs of zeros: every non-zero byte is coded as a
// literal, and every run of four zeros or more as a literal zero followed by repeats of
// the byte before. Without a search for other matches this codes many times faster than
// general deflate, and on such rows the files come out about the size of its fastest
// levels'. Each block is coded with Huffman codes made from its own symbol counts, so the
// caller streams the data through in blocks small enough to stay in cache.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class ZeroRunZlibWriter {
public:
    ZeroRunZlibWriter();

    // Codes `size` bytes as one block of the stream; the block marked `last` ends the
    // data, and nothing may be appended after it.
    void appendBlock(const uint8_t* bytes, size_t size, bool last);

    // The whole stream, checksum included, held by the writer; called once, after the
    // last block.
    std::span<const uint8_t> finish();

private:
    void ensureRoomFor(size_t bytes);
    void writeBits(uint32_t bits, unsigned count);
    void writeHeader(bool last, const uint8_t* literalLengthLengths);
    void writeTokens(size_t count, const uint32_t* tokenBits, const uint8_t* tokenBitCount);

    std::unique_ptr<uint8_t[]> out_;
    size_t capacity_ = 0;
    size_t written_ = 0; // whole bytes of out_ in use
    uint64_t pendingBits_ = 0;
    unsigned pendingCount_ = 0;
    uint32_t adler_ = 1;
    bool ended_ = false;
    std::vector<uint64_t> zeros_;
    std::vector<uint16_t> tokens_;
};

// Bit i set where byte i of the 64 at `p` is zero: by sixteen-byte compares where the
// processor has them, else by the word arithmetic of zeroByteMaskByWords (which the tests
// hold to the compares).
uint64_t zeroByteMask(const uint8_t* p);
uint64_t zeroByteMaskByWords(const uint8_t* p);

// Lengths of a prefix code for `frequencies` that minimise the coded size with no code
// longer than `limit` bits, zero for unused symbols. At least two symbols get a code,
// so that the code is complete even when fewer are used; needs 2 <= count <= 2^limit.
void limitedCodeLengths(const uint32_t* frequencies, size_t count, unsigned limit, uint8_t* lengths);
