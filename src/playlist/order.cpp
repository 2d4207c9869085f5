#include "playlist/order.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <numeric>

#include "core/ascii.h"
#include "core/unicode/unicode.h"
#include "core/utf8.h"

namespace nuvra::playlist {
namespace {

constexpr std::string_view kOrderLabelKeys[] = {
    "option.playlistOrder.nameAscending",     "option.playlistOrder.nameDescending",
    "option.playlistOrder.pathAscending",     "option.playlistOrder.pathDescending",
    "option.playlistOrder.sizeAscending",     "option.playlistOrder.sizeDescending",
    "option.playlistOrder.modifiedAscending", "option.playlistOrder.modifiedDescending",
    "option.playlistOrder.capturedAscending", "option.playlistOrder.capturedDescending",
    "option.playlistOrder.shuffle",           "option.playlistOrder.custom",
};

// Compares the digit runs at a[i] and b[j] by value and moves both past them.
std::strong_ordering compare_digit_runs(std::string_view a, std::size_t& i, std::string_view b, std::size_t& j) {
    auto run = [](std::string_view text, std::size_t& k) {
        const std::size_t start = k;
        while (k < text.size() && ascii::is_digit(text[k])) ++k;
        std::string_view digits = text.substr(start, k - start);
        const std::size_t first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
    };
    const std::string_view x = run(a, i), y = run(b, j);
    if (x.size() != y.size()) return x.size() <=> y.size();
    return x.compare(y) <=> 0;
}

unicode::LowerChars natural_lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return {{c + 32, 0, 0}, 1};
    if (c >= 0xC0) return unicode::lower_case_full(c);
    return {{c, 0, 0}, 1};
}

// The time a sort by modified or captured date reads; none when the entry has none.
std::optional<std::int64_t> date_of(const EntryFacts& facts, SortKeyKind key) {
    if (key == SortKeyKind::Captured && facts.capture_state == kCaptureFound) return facts.captured;
    if (facts.basic_state == kFactsReadWithTime) return facts.modified;
    return std::nullopt;
}

// Entries with a value come first in both directions; among them the direction applies.
template <class T>
std::strong_ordering compare_present(const std::optional<T>& a, const std::optional<T>& b, bool is_descending) {
    if (!a && !b) return std::strong_ordering::equal;
    if (!a) return std::strong_ordering::greater;
    if (!b) return std::strong_ordering::less;
    return is_descending ? *b <=> *a : *a <=> *b;
}

std::strong_ordering primary(const PlaylistSortKey& a, const PlaylistSortKey& b, SortKeyKind key, bool is_descending) {
    switch (key) {
    case SortKeyKind::Name: return is_descending ? natural_compare(b.name, a.name) : natural_compare(a.name, b.name);
    case SortKeyKind::Path: return is_descending ? natural_compare(b.path, a.path) : natural_compare(a.path, b.path);
    case SortKeyKind::Size: {
        auto size = [](const EntryFacts& f) {
            return f.basic_state == kFactsNotRead ? std::nullopt : std::optional<std::uint64_t>(f.size);
        };
        return compare_present(size(a.facts), size(b.facts), is_descending);
    }
    case SortKeyKind::Modified:
    case SortKeyKind::Captured: return compare_present(date_of(a.facts, key), date_of(b.facts, key), is_descending);
    }
    return std::strong_ordering::equal;
}

}  // namespace

std::optional<SortSpec> sort_spec_of(PlaylistOrder order) {
    const auto value = static_cast<std::uint8_t>(order);
    if (value > 9) return std::nullopt;
    return SortSpec{static_cast<SortKeyKind>(value / 2), value % 2 == 1};
}

bool needs_entry_facts(SortKeyKind key) { return key != SortKeyKind::Name && key != SortKeyKind::Path; }

std::string_view order_label_key(PlaylistOrder order) {
    const auto value = static_cast<std::size_t>(order);
    return value < std::size(kOrderLabelKeys) ? kOrderLabelKeys[value] : kOrderLabelKeys[2];
}

PlaylistSortKey playlist_sort_key(std::string_view locator, const EntryFacts& facts) {
    const std::string name = std::filesystem::path(locator).filename().string();
    return PlaylistSortKey{facts, utf8::sanitize(name.empty() ? locator : name), utf8::sanitize(locator), 0};
}

std::int64_t clip_start_100ns(const std::optional<ClipRange>& clip) {
    if (!clip) return 0;
    const unsigned __int128 ticks = static_cast<unsigned __int128>(clip->start.secs) * 10'000'000u + clip->start.nanos / 100;
    constexpr auto kMax = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
    return ticks > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(ticks);
}

std::strong_ordering natural_compare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i >= a.size()) return std::strong_ordering::less;
        if (j >= b.size()) return std::strong_ordering::greater;
        if (ascii::is_digit(a[i]) && ascii::is_digit(b[j])) {
            if (const auto runs = compare_digit_runs(a, i, b, j); runs != 0) return runs;
            continue;
        }
        const unicode::LowerChars x = natural_lower(utf8::next_code_point(a, i));
        const unicode::LowerChars y = natural_lower(utf8::next_code_point(b, j));
        if (const auto mapped = x.view().compare(y.view()) <=> 0; mapped != 0) return mapped;
    }
    return a.compare(b) <=> 0;
}

bool compare_playlist_entries(std::span<const PlaylistSortKey> keys, std::size_t i, std::size_t j, SortKeyKind key,
                              bool is_descending) {
    const PlaylistSortKey& a = keys[i];
    const PlaylistSortKey& b = keys[j];
    if (const auto first = primary(a, b, key, is_descending); first != 0) return first < 0;
    if (const auto by_path = natural_compare(a.path, b.path); by_path != 0) return by_path < 0;
    return a.clip_start_100ns < b.clip_start_100ns;
}

std::vector<std::size_t> sorted_playlist_order(std::span<const PlaylistSortKey> keys, SortSpec spec) {
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t i, std::size_t j) {
        return compare_playlist_entries(keys, i, j, spec.key, spec.is_descending);
    });
    return order;
}

std::uint64_t xorshift_step(std::uint64_t& state) {
    std::uint64_t x = state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    state = x;
    return x;
}

std::vector<std::size_t> shuffled_playlist_order(std::size_t n, bool avoid_first, std::size_t current,
                                                 std::uint64_t& state) {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (n <= 1) return order;
    for (std::size_t j = n - 1; j >= 1; --j) std::swap(order[j], order[xorshift_step(state) % (j + 1)]);
    if (avoid_first && order[0] == current) {
        const std::size_t k = xorshift_step(state) % (n - 1) + 1;
        order[0] = order[k];
        order[k] = current;
    }
    return order;
}

std::uint64_t shuffle_seed(std::chrono::system_clock::time_point now) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    if (since_epoch < 0) return 0x9E3779B97F4A7C15ull;
    const auto ticks = static_cast<std::uint64_t>(since_epoch) / 100;
    return ticks * 100 + 1;
}

std::size_t reorder_playlist_entries(std::vector<PlaylistEntry>& entries, std::span<const std::size_t> order,
                                     std::size_t current) {
    if (order.size() != entries.size()) return current;
    std::vector<bool> placed(entries.size(), false);
    std::vector<PlaylistEntry> rebuilt;
    rebuilt.reserve(entries.size());
    std::size_t new_current = current;
    auto place = [&](std::size_t index) {
        if (index == current) new_current = rebuilt.size();
        placed[index] = true;
        rebuilt.push_back(std::move(entries[index]));
    };
    for (const std::size_t index : order)
        if (index < entries.size() && !placed[index]) place(index);
    for (std::size_t index = 0; index < entries.size(); ++index)
        if (!placed[index]) place(index);
    entries = std::move(rebuilt);
    return new_current;
}

}  // namespace nuvra::playlist
