// Content hashes used as change keys and identities: SipHash-1-3 (streaming, with the key given,
// zero by default) and FNV-1a 64. Both are byte-exact definitions, so values may be stored and
// compared across runs. Header-only; a hasher is a plain value owned by one thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace nuvra {

class SipHasher13 {
public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
        : v0_(k0 ^ 0x736f6d6570736575ULL), v1_(k1 ^ 0x646f72616e646f6dULL), v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    void write(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * tail_len_);
            if (++tail_len_ == 8) {
                compress(tail_);
                tail_ = 0;
                tail_len_ = 0;
            }
        }
        length_ += size;
    }
    void u8(std::uint8_t v) { write(&v, 1); }
    void u32(std::uint32_t v) { write_le(v); }
    void i32(std::int32_t v) { write_le(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { write_le(static_cast<std::uint64_t>(v)); }
    void u64(std::uint64_t v) { write_le(v); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    // A length-prefixed text, so that "ab" + "c" and "a" + "bc" differ.
    void str(std::string_view s) {
        u64(s.size());
        write(s.data(), s.size());
    }

    // The hash of everything written; the hasher must not be used afterwards.
    std::uint64_t finish() {
        compress((static_cast<std::uint64_t>(length_ & 0xFF) << 56) | tail_);
        v2_ ^= 0xFF;
        for (int i = 0; i < 3; ++i) round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    template <class T>
    void write_le(T v) {
        std::uint8_t bytes[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
        write(bytes, sizeof(T));
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }
    void round() {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    std::size_t tail_len_ = 0;
    std::uint64_t length_ = 0;
};

inline std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0) {
    SipHasher13 hasher(k0, k1);
    hasher.write(bytes.data(), bytes.size());
    return hasher.finish();
}

// FNV-1a 64: offset basis 0xcbf29ce484222325, prime 0x100000001b3. Values are fed as their
// little-endian bytes.
class Fnv1a64 {
public:
    void byte(std::uint8_t b) { state_ = (state_ ^ b) * 0x100000001b3ULL; }
    void write(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) byte(b);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    std::uint64_t value() const { return state_; }

private:
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace nuvra
