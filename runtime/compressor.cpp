/*
 * Packs bytes with a greedy LZ77 coder and unpacks them again. The stream starts with two
 * little-endian 32-bit words: the byte count after this header, then the unpacked length. Blocks
 * of at most MAX_BLOCK input bytes follow, each a 32-bit unpacked length and then a byte-aligned
 * bit stream of tokens. A token is a 0 bit and a literal byte, or a 1 bit, a length code and a
 * distance code. Bits go least significant first, and put_match mirrors read_length and
 * read_distance, so the writer and reader must change together.
 */
#include "runtime/compressor.hpp"

#include <cstring>
#include <memory>

namespace zuv::compressor {

namespace {

// Little-endian, like write32; the caller makes sure four bytes can be read at p.
uint32_t read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The bit reader of one block; input is bounded by end.
struct BitReader {
    const uint8_t* pos;
    const uint8_t* end;
    uint64_t buffer = 0;
    int32_t count = 0;

    // n bits (n <= 24), least significant first; false when the input ran out.
    bool get(int32_t n, uint32_t* out) {
        if (count < n && end - pos >= 8) {
            // As many whole bytes as the buffer takes, in one load (little-endian).
            uint64_t word;
            std::memcpy(&word, pos, 8);
            // Whole bytes that still fit below bit 63 beside those held: count 0 loads 7 bytes (56
            // bits), count 20 loads 5, so the shift never reaches 64.
            const int32_t bytes = (63 - count) >> 3;
            buffer |= (word & ((uint64_t(1) << (bytes * 8)) - 1)) << count;
            pos += bytes;
            count += bytes * 8;
        }
        // Near the end fewer than 8 bytes remain, so bytes come one at a time and running out is
        // reported instead of reading past end.
        while (count < n) {
            if (pos >= end) return false;
            buffer |= uint64_t(*pos++) << count;
            count += 8;
        }
        *out = uint32_t(buffer & ((uint64_t(1) << n) - 1));
        buffer >>= n;
        count -= n;
        return true;
    }
};

bool read_length(BitReader& r, uint32_t* length) {
    // A flag bit per row says whether that row is used; row k then gives base plus that many bits.
    // Lengths (minus 3) 0-3, 4-7, 8-11, 12-19 and 20-51 each take one row, and five 0 flags lead
    // to 9 bits from 52, up to 563. Example: flags 0,0,1 then the 2 bits 3 give 8 + 3 = 11.
    static const struct { int32_t bits; uint32_t base; } codes[5] = {{2, 0}, {2, 4}, {2, 8}, {3, 12}, {5, 20}};
    uint32_t flag, v;
    for (const auto& code : codes) {
        if (!r.get(1, &flag)) return false;
        if (flag) {
            if (!r.get(code.bits, &v)) return false;
            *length = code.base + v;
            return true;
        }
    }
    if (!r.get(9, &v)) return false;
    *length = 52 + v;
    return true;
}

// Four bits choose the width nb = 2 + w. When w is 0 a plain 3-bit value 0-7 follows, otherwise
// 2^nb plus nb bits: w 4 and v 36 give 64 + 36 = 100, and w 15 reaches 2^18 - 1. The stored
// distance is one less than the back offset.
bool read_distance(BitReader& r, uint32_t* distance) {
    uint32_t w, v;
    if (!r.get(4, &w)) return false;
    int32_t nb = 2 + int32_t(w);
    if (nb == 2) return r.get(3, distance);
    if (!r.get(nb, &v)) return false;
    *distance = (1u << nb) + v;
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> decompress(const uint8_t* data, size_t length) {
    if (length < 8) return std::nullopt;
    uint32_t compressed = read32(data), total = read32(data + 4);
    // The subtraction cannot wrap, as length is at least 8 here.
    if (compressed > length - 8 || total > MAX_OUTPUT) return std::nullopt;
    const uint8_t* pos = data + 8;
    const uint8_t* end = pos + compressed;
    const size_t capacity = size_t(total) + 8;
    // The bytes are written through a pointer into room for the most the
    // header allows (left untouched until written), then handed back.
    std::unique_ptr<uint8_t[]> room(new uint8_t[capacity]);
    uint8_t* const out = room.get();
    size_t n = 0;
    while (pos < end) {
        if (end - pos < 4) return std::nullopt;
        uint32_t block_length = read32(pos);
        pos += 4;
        // block_length counts output bytes, and the block must fit in the room sized from the
        // header.
        if (block_length < 1 || block_length > uint32_t(MAX_BLOCK)) return std::nullopt;
        if (n + block_length > capacity) return std::nullopt;
        size_t block_start = n, block_end = block_start + block_length;
        BitReader r{pos, end};
        while (n < block_end) {
            uint32_t flag, v;
            if (!r.get(1, &flag)) return std::nullopt;
            if (!flag) {
                if (!r.get(8, &v)) return std::nullopt;
                out[n++] = uint8_t(v);
                continue;
            }
            uint32_t len, distance;
            if (!read_length(r, &len) || !read_distance(r, &distance)) return std::nullopt;
            len += 3;
            // The back offset distance+1 may reach only to this block's start, never into an
            // earlier block.
            if (size_t(distance) + 1 > n - block_start) return std::nullopt;
            if (n + len > block_end) return std::nullopt;
            // A match that overlaps the bytes it makes is copied byte by byte.
            const uint8_t* from = out + n - distance - 1;
            // When distance+1 >= len the source ends at or before n, so the ranges are apart;
            // otherwise, e.g. distance 0 and len 5, the last byte is repeated five times.
            if (distance + 1 >= len) std::memcpy(out + n, from, len);
            else for (uint32_t i = 0; i < len; i++) out[n + i] = from[i];
            n += len;
        }
        pos = r.pos - (r.count >> 3);  // whole bytes loaded but not read belong to the next block
    }
    // A header with no blocks, as empty input gives, yields an empty vector.
    return std::vector<uint8_t>(out, out + n);
}

namespace {

struct BitWriter {
    std::vector<uint8_t>& out;
    uint64_t buffer = 0;
    int32_t count = 0;

    // value must fit in n bits, as nothing masks it; at most 7 bits stay buffered between calls,
    // so the 17 bits of the widest distance fit.
    void put(uint32_t value, int32_t n) {
        buffer |= uint64_t(value) << count;
        count += n;
        while (count >= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8;
            count -= 8;
        }
    }
    // Pads with zero bits so the next block's length word starts on a byte boundary.
    void flush() {
        if (count > 0) out.push_back(uint8_t(buffer));
        buffer = 0;
        count = 0;
    }
};

// Overwrites four bytes that must already exist at at.
void write32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void put_match(BitWriter& w, uint32_t length, uint32_t distance) {
    uint32_t m = length - 3;
    w.put(1, 1);
    // Each prefix is emitted least significant bit first, so 0b100 writes 0,0,1: two unused rows,
    // then the third, as read_length expects.
    if (m < 4) { w.put(1, 1); w.put(m, 2); }
    else if (m < 8) { w.put(0b10, 2); w.put(m - 4, 2); }
    else if (m < 12) { w.put(0b100, 3); w.put(m - 8, 2); }
    else if (m < 20) { w.put(0b1000, 4); w.put(m - 12, 3); }
    else if (m < 52) { w.put(0b10000, 5); w.put(m - 20, 5); }
    else { w.put(0, 5); w.put(m - 52, 9); }
    if (distance < 8) {
        w.put(0, 4);
        w.put(distance, 3);
    } else {
        // nb is the index of the top set bit, at least 3 here: distance 100 gives nb 6, w 4 and
        // the low 6 bits 36.
        int32_t nb = 31 - __builtin_clz(distance);
        w.put(uint32_t(nb - 2), 4);
        w.put(distance - (1u << nb), nb);
    }
}

}  // namespace

std::vector<uint8_t> compress(const uint8_t* data, size_t length) {
    // The largest distance read_distance can yield; MAX_MATCH is 3 plus read_length's ceiling of
    // 563.
    constexpr uint32_t MAX_DISTANCE = (1u << 18) - 1;
    constexpr uint32_t MAX_MATCH = 566;
    constexpr int32_t HASH_BITS = 15;
    constexpr int32_t CHAIN_LIMIT = 64;
    std::vector<uint8_t> out(8, 0);
    // The chain heads (128 KB) and links are kept from call to call and set
    // afresh for every block: compressing many small inputs then maps and
    // clears no new table each time.
    static thread_local std::vector<int32_t> head(size_t(1) << HASH_BITS), prev;
    // head and prev are reset per block and hold block-relative indices, so no match leaves its
    // block, as the decoder demands.
    for (size_t block = 0; block < length; block += MAX_BLOCK) {
        size_t n = length - block < size_t(MAX_BLOCK) ? length - block : size_t(MAX_BLOCK);
        const uint8_t* src = data + block;
        size_t length_at = out.size();
        out.resize(out.size() + 4);
        write32(out, length_at, uint32_t(n));
        std::fill(head.begin(), head.end(), -1);
        prev.assign(n, -1);
        auto hash_at = [&](size_t i) {
            // Three bytes folded into 15 bits; different triples may share a hash, which the match
            // loop handles by comparing bytes.
            return (uint32_t(src[i]) << 10 ^ uint32_t(src[i + 1]) << 5 ^ src[i + 2]) & ((1u << HASH_BITS) - 1);
        };
        auto insert = [&](size_t i) {
            // The last two positions have no full triple to hash and are never linked.
            if (i + 3 > n) return;
            uint32_t h = hash_at(i);
            prev[i] = head[h];
            head[h] = int32_t(i);
        };
        BitWriter w{out};
        size_t i = 0;
        while (i < n) {
            uint32_t best = 0, best_from = 0;
            if (i + 3 <= n) {
                int32_t candidate = head[hash_at(i)];
                // Chains run from the newest position to the oldest, at most CHAIN_LIMIT tried;
                // once one candidate is out of reach, every later one is too.
                for (int32_t tries = 0; candidate >= 0 && tries < CHAIN_LIMIT; tries++) {
                    size_t c = size_t(candidate);
                    // i - c - 1 is the stored distance, which must not exceed MAX_DISTANCE.
                    if (i - c > MAX_DISTANCE + 1) break;
                    uint32_t len = 0;
                    while (len < MAX_MATCH && i + len < n && src[c + len] == src[i + len]) len++;
                    // Only a strictly longer match wins, so among equals the nearest candidate,
                    // with the shortest distance code, is kept.
                    if (len > best) {
                        best = len;
                        best_from = uint32_t(c);
                    }
                    candidate = prev[c];
                }
            }
            if (best >= 3) {
                put_match(w, best, uint32_t(i) - best_from - 1);
                // Every covered position joins its chain so that later matches may start inside
                // this one.
                for (uint32_t k = 0; k < best; k++) insert(i + k);
                i += best;
            } else {
                w.put(0, 1);
                w.put(src[i], 8);
                insert(i);
                i++;
            }
        }
        w.flush();
    }
    // The header is filled last, once the size of the output is known.
    write32(out, 0, uint32_t(out.size() - 8));
    write32(out, 4, uint32_t(length));
    return out;
}

}  // namespace zuv::compressor
