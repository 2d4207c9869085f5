#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "playlist/order.h"

namespace nuvra::playlist {
namespace {

TEST(NaturalCompare, Cases) {
    struct Case {
        std::string_view a, b;
        std::strong_ordering expected;
    };
    const Case cases[] = {
        {"ep2", "ep10", std::strong_ordering::less},
        {"track2", "track10", std::strong_ordering::less},
        {"Track2", "track2", std::strong_ordering::less},  // naturally equal, then by bytes
        {"a007", "a7", std::strong_ordering::less},
        {"file01", "file1", std::strong_ordering::less},
        {"x1234567890123456789012345678901234567890", "x123456789012345678901234567890123456789",
         std::strong_ordering::greater},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", std::strong_ordering::less},  // É = é, then bytes
        {"i", "\xC4\xB0", std::strong_ordering::less},  // İ lower-cases to two characters
        {"b", "A", std::strong_ordering::greater},
        {"same", "same", std::strong_ordering::equal},
    };
    for (const Case& c : cases) EXPECT_EQ(natural_compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Step 3 alone sees É and é as equal: a following character decides before the bytes do.
    EXPECT_EQ(natural_compare("\xC3\x89" "b", "\xC3\xA9" "a"), std::strong_ordering::greater);
}

PlaylistSortKey key(std::string path, EntryFacts facts = {}, std::int64_t clip = 0) {
    PlaylistSortKey k = playlist_sort_key(path, facts);
    k.clip_start_100ns = clip;
    return k;
}

EntryFacts sized(std::uint64_t size, std::optional<std::int64_t> modified = std::nullopt) {
    EntryFacts facts{modified ? kFactsReadWithTime : kFactsReadNoTime, modified.value_or(0), size, kCaptureNotLookedUp, 0};
    return facts;
}

std::vector<std::string> names_in(const std::vector<PlaylistSortKey>& keys, PlaylistOrder order) {
    std::vector<std::string> out;
    for (const std::size_t i : sorted_playlist_order(keys, *sort_spec_of(order))) out.push_back(keys[i].path);
    return out;
}

TEST(PlaylistSort, KeysDirectionsAndTies) {
    // Facts not read come last in both directions of a size sort.
    const std::vector<PlaylistSortKey> sizes{key("/a", {}), key("/b", sized(10)), key("/c", sized(30))};
    EXPECT_EQ(names_in(sizes, PlaylistOrder::SizeAscending), (std::vector<std::string>{"/b", "/c", "/a"}));
    EXPECT_EQ(names_in(sizes, PlaylistOrder::SizeDescending), (std::vector<std::string>{"/c", "/b", "/a"}));

    // A capture-date sort falls back to the modification time.
    EntryFacts taken = sized(1, 500);
    taken.capture_state = kCaptureFound;
    taken.captured = 100;
    const std::vector<PlaylistSortKey> dates{key("/x", sized(1, 300)), key("/y", taken), key("/z", sized(1))};
    EXPECT_EQ(names_in(dates, PlaylistOrder::CapturedAscending), (std::vector<std::string>{"/y", "/x", "/z"}));
    EXPECT_EQ(names_in(dates, PlaylistOrder::CapturedDescending), (std::vector<std::string>{"/x", "/y", "/z"}));

    // Equal names in different folders: the path decides, ascending, also in a descending sort.
    const std::vector<PlaylistSortKey> names{key("/b/ep10.mkv"), key("/a/ep10.mkv"), key("/c/ep2.mkv")};
    EXPECT_EQ(names_in(names, PlaylistOrder::NameDescending), (std::vector<std::string>{"/a/ep10.mkv", "/b/ep10.mkv", "/c/ep2.mkv"}));

    // Tracks of one file keep the order of their clip starts in every sort.
    const std::vector<PlaylistSortKey> tracks{key("/album.flac", {}, 300), key("/album.flac", {}, 0)};
    for (int order = 0; order < 10; ++order)
        EXPECT_EQ(sorted_playlist_order(tracks, *sort_spec_of(static_cast<PlaylistOrder>(order))),
                  (std::vector<std::size_t>{1, 0}));
}

TEST(Shuffle, AvoidFirstAndDeterminism) {
    for (std::uint64_t seed = 1; seed < 200; ++seed) {
        std::uint64_t state = seed;
        const auto order = shuffled_playlist_order(7, true, 3, state);
        EXPECT_NE(order[0], 3u);
        EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), 7u);
        std::uint64_t again = seed;
        EXPECT_EQ(shuffled_playlist_order(7, true, 3, again), order);
        EXPECT_EQ(again, state);
        // Two entries, the current one first after the loop: always [other, current].
        std::uint64_t two = seed;
        const auto pair = shuffled_playlist_order(2, true, 0, two);
        EXPECT_EQ(pair, (std::vector<std::size_t>{1, 0}));
    }
    // One entry: no loop, the state untouched.
    std::uint64_t state = 42;
    EXPECT_EQ(shuffled_playlist_order(1, true, 0, state), (std::vector<std::size_t>{0}));
    EXPECT_EQ(state, 42u);
    EXPECT_EQ(shuffle_seed(std::chrono::system_clock::time_point(std::chrono::seconds(-5))), 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(shuffle_seed(std::chrono::system_clock::time_point(std::chrono::nanoseconds(1234))) , 1201u);
}

TEST(Entries, IdentityAndReorder) {
    std::vector<std::uint64_t> ids(2000);
    std::thread other([&] {
        for (std::size_t i = 0; i < 1000; ++i) ids[i] = make_entry("/same").entry_id;
    });
    for (std::size_t i = 1000; i < 2000; ++i) ids[i] = make_entry("/same").entry_id;
    other.join();
    EXPECT_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
    const PlaylistEntry fresh = make_entry("/x");
    EXPECT_EQ(fresh.facts.basic_state, kFactsNotRead);
    EXPECT_EQ(fresh.facts.capture_state, kCaptureNotLookedUp);

    std::vector<PlaylistEntry> entries{make_entry("/a"), make_entry("/b"), make_entry("/c")};
    const std::uint64_t b_id = entries[1].entry_id;
    const std::vector<std::size_t> order{2, 1, 0};
    EXPECT_EQ(reorder_playlist_entries(entries, order, 1), 1u);
    EXPECT_EQ(entries[1].entry_id, b_id);
    EXPECT_EQ(entries[0].locator, "/c");
    // A wrong length changes nothing; a repeated index loses no entry.
    EXPECT_EQ(reorder_playlist_entries(entries, std::vector<std::size_t>{0}, 2), 2u);
    const std::vector<std::size_t> repeated{1, 1, 0};
    EXPECT_EQ(reorder_playlist_entries(entries, repeated, 2), 2u);
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].locator, "/a");
}

}  // namespace
}  // namespace nuvra::playlist
