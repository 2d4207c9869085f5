// FlagSet and AtomicFlagSet: a small set of an enum's values, one bit per value, instead of a bare
// integer whose bits a comment explains. The enum's underlying values are the bit numbers (0..31).
// FlagSet is a plain value; AtomicFlagSet is shared between threads: every change is one atomic
// read-modify-write, so flags raised by one thread are never lost to another's. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace nuvra {

template <class Flag>
    requires std::is_enum_v<Flag>
class FlagSet {
public:
    constexpr FlagSet() = default;
    constexpr FlagSet(std::initializer_list<Flag> flags) {
        for (const Flag flag : flags) bits_ |= bit(flag);
    }
    static constexpr FlagSet from_bits(std::uint32_t bits) {
        FlagSet set;
        set.bits_ = bits;
        return set;
    }

    constexpr bool has(Flag flag) const { return (bits_ & bit(flag)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr std::uint32_t bits() const { return bits_; }
    constexpr FlagSet operator|(FlagSet other) const { return from_bits(bits_ | other.bits_); }
    constexpr FlagSet without(FlagSet other) const { return from_bits(bits_ & ~other.bits_); }
    constexpr bool operator==(const FlagSet&) const = default;

    static constexpr std::uint32_t bit(Flag flag) { return 1u << static_cast<std::uint32_t>(flag); }

private:
    std::uint32_t bits_ = 0;
};

template <class Flag>
    requires std::is_enum_v<Flag>
class AtomicFlagSet {
public:
    using Set = FlagSet<Flag>;

    void raise(Set flags) { bits_.fetch_or(flags.bits()); }
    void lower(Set flags) { bits_.fetch_and(~flags.bits()); }
    // Lowers `lowered`, then raises `raised`, as one change.
    void replace(Set lowered, Set raised) {
        std::uint32_t held = bits_.load();
        while (!bits_.compare_exchange_weak(held, (held & ~(lowered.bits() | raised.bits())) | raised.bits())) {
        }
    }
    void clear() { bits_.store(0); }
    Set load() const { return Set::from_bits(bits_.load()); }
    // The flags raised since the last take, leaving none.
    Set take() { return Set::from_bits(bits_.exchange(0)); }

private:
    std::atomic<std::uint32_t> bits_{0};
};

}  // namespace nuvra
