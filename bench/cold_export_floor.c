/* The floor of one PNG export as a whole process: it starts, reads a picture's straight
 * RGBA pixels from a file, filters its rows with SUB (the filter the export uses) into
 * fresh memory, compresses them with libdeflate at its fastest level and writes the PNG
 * file. It links only the C library and libdeflate, so its start-up is about the least
 * a program's can be. bench_cold_export runs it beside the tool, through the same runner.
 *
 *   bench_cold_export_floor <pixels> <width> <height> <output.png>
 */

#include <libdeflate.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void bigEndian(uint8_t* out, uint32_t value) {
    out[0] = (uint8_t)(value >> 24), out[1] = (uint8_t)(value >> 16), out[2] = (uint8_t)(value >> 8),
    out[3] = (uint8_t)value;
}

/* Writes one chunk: length, type, data, CRC of type and data. */
static int writeChunk(FILE* file, const char* type, const uint8_t* data, size_t size) {
    uint8_t word[4];
    bigEndian(word, (uint32_t)size);
    uint32_t crc = libdeflate_crc32(0, type, 4);
    crc = libdeflate_crc32(crc, data, size);
    int ok = fwrite(word, 1, 4, file) == 4 && fwrite(type, 1, 4, file) == 4;
    ok = ok && (size == 0 || fwrite(data, 1, size, file) == size);
    bigEndian(word, crc);
    return ok && fwrite(word, 1, 4, file) == 4;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s pixels width height output.png\n", argv[0]);
        return 2;
    }
    const size_t width = strtoul(argv[2], NULL, 10), height = strtoul(argv[3], NULL, 10);
    const size_t rowBytes = width * 4, pixelBytes = rowBytes * height;
    uint8_t* pixels = malloc(pixelBytes ? pixelBytes : 1);
    const int input = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (!pixels || input < 0) return 1;
    for (size_t done = 0; done < pixelBytes;) {
        const ssize_t got = read(input, pixels + done, pixelBytes - done);
        if (got <= 0) return 1;
        done += (size_t)got;
    }
    close(input);

    const size_t filteredBytes = (rowBytes + 1) * height;
    uint8_t* filtered = malloc(filteredBytes ? filteredBytes : 1);
    if (!filtered) return 1;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + y * rowBytes;
        uint8_t* out = filtered + y * (rowBytes + 1);
        out[0] = 1;
        memcpy(out + 1, row, rowBytes < 4 ? rowBytes : 4);
        for (size_t i = 4; i < rowBytes; ++i) out[1 + i] = (uint8_t)(row[i] - row[i - 4]);
    }
    free(pixels);

    struct libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    if (!compressor) return 1;
    const size_t bound = libdeflate_zlib_compress_bound(compressor, filteredBytes);
    uint8_t* compressed = malloc(bound);
    if (!compressed) return 1;
    const size_t compressedBytes = libdeflate_zlib_compress(compressor, filtered, filteredBytes, compressed, bound);
    libdeflate_free_compressor(compressor);
    if (compressedBytes == 0) return 1;

    FILE* file = fopen(argv[4], "wb");
    if (!file) return 1;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t header[13] = {0};
    bigEndian(header, (uint32_t)width);
    bigEndian(header + 4, (uint32_t)height);
    header[8] = 8, header[9] = 6; /* 8 bits a channel, RGBA */
    int ok = fwrite(signature, 1, 8, file) == 8 && writeChunk(file, "IHDR", header, 13) &&
             writeChunk(file, "IDAT", compressed, compressedBytes) && writeChunk(file, "IEND", NULL, 0);
    ok = fclose(file) == 0 && ok;
    return ok ? 0 : 1;
}
