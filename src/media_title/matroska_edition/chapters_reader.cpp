// The Chapters element of a Matroska file and what locating it needs: the Segment's first
// children, SeekHeads, the Info element's SegmentUID and edition names from Tags.
#include <algorithm>
#include <bit>
#include <limits>
#include <variant>

#include <fmt/core.h>

#include "core/ascii.h"
#include "core/utf8.h"
#include "input/ebml/ebml.h"
#include "media_title/matroska_edition/matroska_edition.h"

namespace nuvra::media_title::matroska_edition {
namespace {

using input::archive::Bytes;
using input::archive::MediaReader;
using Kind = ChaptersErrorKind;
using Span = std::span<const std::uint8_t>;

constexpr std::uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kSeekHead = 0x114D9B74, kInfo = 0x1549A966,
                        kTags = 0x1254C367, kChapters = 0x1043A770, kCluster = 0x1F43B675, kSeek = 0x4DBB,
                        kSeekId = 0x53AB, kSeekPosition = 0x53AC, kSegmentUid = 0x73A4, kEditionEntry = 0x45B9,
                        kEditionUid = 0x45BC, kEditionHidden = 0x45BD, kEditionDefault = 0x45DB,
                        kEditionOrdered = 0x45DD, kEditionDisplay = 0x4520, kEditionString = 0x4521,
                        kEditionLanguageIetf = 0x45E4, kChapterAtom = 0xB6, kChapterUid = 0x73C4,
                        kChapterStart = 0x91, kChapterEnd = 0x92, kChapterHidden = 0x98, kChapterEnabled = 0x4598,
                        kChapterSegmentEditionUid = 0x6EBC, kChapterSegmentUuid = 0x6E67, kChapterDisplay = 0x80,
                        kChapString = 0x85, kChapLanguageBcp47 = 0x437D, kChapLanguage = 0x437C, kTag = 0x7373,
                        kTargets = 0x63C0, kTagEditionUid = 0x63C9, kSimpleTag = 0x67C8, kTagName = 0x45A3,
                        kTagString = 0x4487, kTagLanguageBcp47 = 0x447B, kTagLanguage = 0x447A;

constexpr std::size_t kMaxSegmentChildren = 32;
constexpr std::uint64_t kMaxSeekHeadBytes = 4'194'304;
constexpr std::size_t kMaxFurtherSeekHeads = 4;
constexpr std::uint64_t kMaxInfoBytes = 65'536;
constexpr std::uint64_t kMaxTagsBytes = 16'777'216;

struct DisplayIds {
    std::uint32_t display, string, bcp47, older;  // older: 0 when the instance has none
    std::string_view default_language;
};
constexpr DisplayIds kChapterNames{kChapterDisplay, kChapString, kChapLanguageBcp47, kChapLanguage, "eng"};
constexpr DisplayIds kEditionNames{kEditionDisplay, kEditionString, kEditionLanguageIetf, 0, "und"};

struct Budget {
    std::uint32_t items = kMaxItems;
    std::uint64_t name_bytes = kMaxNameBytes;
    bool take_item() {
        if (items == 0) return false;
        --items;
        return true;
    }
    bool take_bytes(std::uint64_t n) {
        if (n > name_bytes) return false;
        name_bytes -= n;
        return true;
    }
};

ChaptersError error(Kind kind) { return ChaptersError{kind}; }

// One child of a payload being parsed.
struct Child {
    std::uint32_t id = 0;
    Span payload;
};

// Walks the children of a payload; a header that does not fit or a payload past the end is
// malformed.
class Children {
public:
    explicit Children(Span payload) : payload_(payload) {}
    // False at the end; `is_malformed` tells a bad element from the end.
    bool next(Child& child) {
        if (position_ >= payload_.size()) return false;
        ElementHeader header;
        if (parse_element_header(payload_, position_, header) != HeaderParse::Ok || !header.is_size_known ||
            header.size > payload_.size() - position_ - header.header_length) {
            is_malformed_ = true;
            return false;
        }
        child.id = header.id;
        child.payload = payload_.subspan(position_ + header.header_length, header.size);
        position_ += header.header_length + header.size;
        return true;
    }
    bool is_malformed() const { return is_malformed_; }

private:
    Span payload_;
    std::size_t position_ = 0;
    bool is_malformed_ = false;
};

std::optional<std::uint64_t> read_uint(Span payload) {
    if (payload.size() > 8) return std::nullopt;
    std::uint64_t value = 0;
    for (const std::uint8_t b : payload) value = value << 8 | b;
    return value;
}

std::string read_string(Span payload) {
    const auto zero = std::ranges::find(payload, std::uint8_t{0});
    return utf8::sanitize(std::string_view(reinterpret_cast<const char*>(payload.data()),
                                           static_cast<std::size_t>(zero - payload.begin())));
}

bool is_blank_name(std::string_view name) {
    return name.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

// The payload of a located element: a view into the head or bytes read from the file.
struct Located {
    Bytes owned;
    Span view;
};

std::expected<Located, Kind> read_located_element(Span head, MediaReader& reader, std::uint64_t position,
                                                  std::uint32_t expected, std::uint64_t max_size) {
    if (position < head.size()) {
        ElementHeader header;
        if (parse_element_header(head, position, header) == HeaderParse::Ok) {
            if (!header.is_size_known) return std::unexpected(header.id == expected ? Kind::UnknownSize : Kind::Misplaced);
            const std::uint64_t start = position + header.header_length;
            if (header.size <= head.size() - start) {
                if (header.id != expected) return std::unexpected(Kind::Misplaced);
                return Located{{}, head.subspan(start, header.size)};
            }
        }
    }
    const auto header = input::ebml::read_ebml_element_header(reader, position);
    if (!header) return std::unexpected(Kind::Truncated);
    if (header->id != expected) return std::unexpected(Kind::Misplaced);
    if (!header->is_size_known) return std::unexpected(Kind::UnknownSize);
    if (header->size > max_size) return std::unexpected(Kind::TooLarge);
    Located out;
    out.owned.resize(header->size);
    if (!input::archive::seek_to(reader, header->data_position) || !input::archive::read_exact(reader, out.owned))
        return std::unexpected(Kind::Truncated);
    out.view = out.owned;
    return out;
}

// Positions of the top-level elements, relative to the file's start.
struct Positions {
    std::optional<std::uint64_t> chapters, tags, info;
};

struct SeekHeadResults {
    Positions named;                       // first named wins
    std::vector<std::uint64_t> further;    // further SeekHeads, at most 4
};

void parse_seek_head(Span payload, std::uint64_t segment_start, SeekHeadResults& out) {
    Children seeks(payload);
    Child seek;
    while (seeks.next(seek)) {
        if (seek.id != kSeek) continue;
        std::optional<std::uint64_t> id, position;
        bool is_bad = false;
        Children fields(seek.payload);
        Child field;
        while (fields.next(field)) {
            if (field.id == kSeekId && !id) {
                id = read_uint(field.payload);
                is_bad = is_bad || !id;
            } else if (field.id == kSeekPosition && !position) {
                position = read_uint(field.payload);
                is_bad = is_bad || !position;
            }
        }
        if (fields.is_malformed()) return;
        if (is_bad || !id || !position || *id > 0xFFFFFFFFu || *position > std::numeric_limits<std::uint64_t>::max() - segment_start)
            continue;
        const std::uint64_t absolute = segment_start + *position;
        switch (*id) {
        case kChapters: out.named.chapters = out.named.chapters.value_or(absolute); break;
        case kTags: out.named.tags = out.named.tags.value_or(absolute); break;
        case kInfo: out.named.info = out.named.info.value_or(absolute); break;
        case kSeekHead:
            if (out.further.size() < kMaxFurtherSeekHeads) out.further.push_back(absolute);
            break;
        default: break;
        }
    }
}

void read_seek_head(Span head, MediaReader& reader, std::uint64_t position, std::uint64_t segment_start,
                    SeekHeadResults& out) {
    auto located = read_located_element(head, reader, position, kSeekHead, kMaxSeekHeadBytes);
    if (located) parse_seek_head(located->view, segment_start, out);
}

struct SegmentStart {
    std::uint64_t start = 0;
    std::optional<std::uint64_t> end;
};

std::expected<SegmentStart, ChaptersError> find_segment(Span head) {
    ElementHeader ebml;
    if (parse_element_header(head, 0, ebml) != HeaderParse::Ok || ebml.id != kEbml || !ebml.is_size_known ||
        ebml.size > head.size() - ebml.header_length)
        return std::unexpected(error(Kind::NotMatroska));
    const std::size_t segment_at = ebml.header_length + ebml.size;
    ElementHeader segment;
    if (parse_element_header(head, segment_at, segment) != HeaderParse::Ok || segment.id != kSegment)
        return std::unexpected(error(Kind::NotMatroska));
    SegmentStart out{segment_at + segment.header_length, std::nullopt};
    if (segment.is_size_known) {
        if (segment.size > std::numeric_limits<std::uint64_t>::max() - out.start)
            return std::unexpected(error(Kind::NotMatroska));
        out.end = out.start + segment.size;
    }
    return out;
}

// Step 3 of the reading: the Segment's first children, read from the head where they lie in it.
Positions walk_segment(Span head, MediaReader& reader, const SegmentStart& segment, SeekHeadResults& seeks) {
    Positions seen;
    std::uint64_t position = segment.start;
    for (std::size_t n = 0; n < kMaxSegmentChildren; ++n) {
        if (segment.end && position >= *segment.end) break;
        if (seen.chapters && position >= head.size()) break;
        ElementHeader header;
        const HeaderParse parsed =
            position < head.size() ? parse_element_header(head, position, header) : HeaderParse::Truncated;
        if (parsed == HeaderParse::Invalid) break;
        if (parsed == HeaderParse::Truncated) {
            if (head.size() < kHeadBytes) break;
            const auto read = input::ebml::read_ebml_element_header(reader, position);
            if (!read) break;
            header = {read->id, read->is_size_known, read->size, read->header_length};
        }
        switch (header.id) {
        case kChapters: seen.chapters = seen.chapters.value_or(position); break;
        case kTags: seen.tags = seen.tags.value_or(position); break;
        case kInfo: seen.info = seen.info.value_or(position); break;
        case kSeekHead: read_seek_head(head, reader, position, segment.start, seeks); break;
        default: break;
        }
        if (header.id == kCluster) break;
        if (!header.is_size_known) break;
        std::uint64_t end = 0;
        if (__builtin_add_overflow(position, header.header_length, &end) || __builtin_add_overflow(end, header.size, &end))
            break;
        position = end;
    }
    return seen;
}

std::optional<ChaptersError> parse_display(Span payload, const DisplayIds& ids, std::vector<ChapterDisplay>& names,
                                           Budget& budget) {
    std::optional<std::string> name;
    std::vector<std::string> bcp47, older;
    Children children(payload);
    Child child;
    while (children.next(child)) {
        if (child.id == ids.string) {
            name = read_string(child.payload);
        } else if (child.id == ids.bcp47 || (ids.older != 0 && child.id == ids.older)) {
            if (!budget.take_item()) return error(Kind::TooMany);
            (child.id == ids.bcp47 ? bcp47 : older).push_back(read_string(child.payload));
        }
    }
    if (children.is_malformed()) return error(Kind::Malformed);
    if (!name || is_blank_name(*name)) return std::nullopt;
    std::vector<std::string> languages = !bcp47.empty() ? std::move(bcp47) : std::move(older);
    if (languages.empty()) {
        if (!budget.take_item()) return error(Kind::TooMany);
        languages.emplace_back(ids.default_language);
    }
    for (std::string& language : languages) {
        if (!budget.take_bytes(std::uint64_t{name->size()} + language.size())) return error(Kind::NamesTooLarge);
        names.push_back(ChapterDisplay{*name, std::move(language)});
    }
    return std::nullopt;
}

std::expected<MatroskaChapter, ChaptersError> parse_chapter_atom(Span payload, std::uint32_t depth, Budget& budget) {
    if (depth > kMaxChapterDepth) return std::unexpected(error(Kind::TooDeep));
    if (!budget.take_item()) return std::unexpected(error(Kind::TooMany));
    MatroskaChapter chapter;
    std::optional<SegmentUid> segment;
    std::optional<std::uint64_t> segment_edition;
    Children children(payload);
    Child child;
    while (children.next(child)) {
        switch (child.id) {
        case kChapterUid: case kChapterStart: case kChapterEnd: case kChapterHidden: case kChapterEnabled:
        case kChapterSegmentEditionUid: {
            const auto value = read_uint(child.payload);
            if (!value) return std::unexpected(error(Kind::Malformed));
            if (child.id == kChapterUid) chapter.uid = *value;
            else if (child.id == kChapterStart) chapter.start = static_cast<std::int64_t>(*value / 100);
            else if (child.id == kChapterEnd) chapter.end = static_cast<std::int64_t>(*value / 100);
            else if (child.id == kChapterHidden) chapter.is_hidden = *value != 0;
            else if (child.id == kChapterEnabled) chapter.is_enabled = *value != 0;
            else segment_edition = *value;
            break;
        }
        case kChapterSegmentUuid:
            if (child.payload.size() != 16) return std::unexpected(error(Kind::Malformed));
            segment.emplace();
            std::ranges::copy(child.payload, segment->begin());
            break;
        case kChapterDisplay:
            if (auto failed = parse_display(child.payload, kChapterNames, chapter.displays, budget))
                return std::unexpected(*failed);
            break;
        case kChapterAtom: {
            auto nested = parse_chapter_atom(child.payload, depth + 1, budget);
            if (!nested) return std::unexpected(nested.error());
            chapter.nested.push_back(std::move(*nested));
            break;
        }
        default: break;
        }
    }
    if (children.is_malformed()) return std::unexpected(error(Kind::Malformed));
    if (segment) chapter.segment_link = input::matroska_chapters::SegmentLink{*segment, segment_edition};
    return chapter;
}

std::expected<Edition, ChaptersError> parse_edition(Span payload, Budget& budget) {
    Edition edition;
    Children children(payload);
    Child child;
    while (children.next(child)) {
        switch (child.id) {
        case kEditionUid: case kEditionHidden: case kEditionDefault: case kEditionOrdered: {
            const auto value = read_uint(child.payload);
            if (!value) return std::unexpected(error(Kind::Malformed));
            if (child.id == kEditionUid) edition.uid = *value;
            else if (child.id == kEditionHidden) edition.is_hidden = *value != 0;
            else if (child.id == kEditionDefault) edition.is_default = *value != 0;
            else edition.is_ordered = *value != 0;
            break;
        }
        case kChapterAtom: {
            auto chapter = parse_chapter_atom(child.payload, 1, budget);
            if (!chapter) return std::unexpected(chapter.error());
            edition.chapters.push_back(std::move(*chapter));
            break;
        }
        case kEditionDisplay:
            if (auto failed = parse_display(child.payload, kEditionNames, edition.names, budget))
                return std::unexpected(*failed);
            break;
        default: break;
        }
    }
    if (children.is_malformed()) return std::unexpected(error(Kind::Malformed));
    return edition;
}

std::expected<std::vector<Edition>, ChaptersError> parse_chapters(Span payload, Budget& budget) {
    std::vector<Edition> editions;
    Children children(payload);
    Child child;
    while (children.next(child)) {
        if (child.id != kEditionEntry) continue;
        if (!budget.take_item()) return std::unexpected(error(Kind::TooMany));
        auto edition = parse_edition(child.payload, budget);
        if (!edition) return std::unexpected(edition.error());
        editions.push_back(std::move(*edition));
    }
    if (children.is_malformed()) return std::unexpected(error(Kind::Malformed));
    return editions;
}

std::optional<SegmentUid> segment_uid_of_info(Span payload) {
    Children children(payload);
    Child child;
    while (children.next(child)) {
        if (child.id != kSegmentUid) continue;
        if (child.payload.size() != 16) return std::nullopt;
        SegmentUid uid{};
        std::ranges::copy(child.payload, uid.begin());
        return uid;
    }
    return std::nullopt;
}

// The title tags of one SimpleTag list: (name, language) pairs.
std::vector<ChapterDisplay> title_tags(Span tag_payload) {
    std::vector<ChapterDisplay> titles;
    Children children(tag_payload);
    Child child;
    while (children.next(child)) {
        if (child.id != kSimpleTag) continue;
        std::optional<std::string> name, text, bcp47, older;
        Children fields(child.payload);
        Child field;
        while (fields.next(field)) {
            if (field.id == kTagName) name = read_string(field.payload);
            else if (field.id == kTagString) text = read_string(field.payload);
            else if (field.id == kTagLanguageBcp47) bcp47 = read_string(field.payload);
            else if (field.id == kTagLanguage) older = read_string(field.payload);
        }
        if (!name || !ascii::iequals(*name, "title") || !text || is_blank_name(*text)) continue;
        titles.push_back(ChapterDisplay{*text, bcp47 ? *bcp47 : older ? *older : "und"});
    }
    return titles;
}

void names_from_tags(Span payload, std::vector<Edition>& editions, Budget& budget) {
    std::vector<bool> was_unnamed;
    for (const Edition& e : editions) was_unnamed.push_back(e.names.empty());
    Children tags(payload);
    Child tag;
    while (tags.next(tag)) {
        if (tag.id != kTag) continue;
        std::optional<std::vector<std::uint64_t>> targets;
        Children children(tag.payload);
        Child child;
        while (children.next(child)) {
            if (child.id != kTargets || targets) continue;
            targets.emplace();
            Children uids(child.payload);
            Child uid;
            while (uids.next(uid)) {
                if (uid.id != kTagEditionUid || uid.payload.empty() || uid.payload.size() > 8) continue;
                targets->push_back(*read_uint(uid.payload));
            }
        }
        if (!targets) continue;
        const std::vector<ChapterDisplay> titles = title_tags(tag.payload);
        for (const ChapterDisplay& title : titles) {
            for (std::size_t i = 0; i < editions.size(); ++i) {
                const auto& uid = editions[i].uid;
                if (!was_unnamed[i] || !uid || *uid == 0 || std::ranges::find(*targets, *uid) == targets->end()) continue;
                if (!budget.take_item() || !budget.take_bytes(std::uint64_t{title.title.size()} + title.language.size()))
                    return;
                editions[i].names.push_back(title);
            }
        }
    }
}

}  // namespace

std::string ChaptersError::text() const {
    switch (kind) {
    case Kind::HeadUnreadable: return "the file's head cannot be read";
    case Kind::NotMatroska: return "not a Matroska file";
    case Kind::Misplaced: return "the Chapters element is not where the file places it";
    case Kind::UnknownSize: return "the Chapters element has no known size";
    case Kind::TooLarge: return fmt::format("the Chapters element is larger than {} bytes", kMaxChaptersBytes);
    case Kind::Truncated: return "the file ends before its Chapters element does";
    case Kind::Malformed: return "an element inside the Chapters element is malformed";
    case Kind::TooDeep: return fmt::format("chapters nest more than {} deep", kMaxChapterDepth);
    case Kind::TooMany: return fmt::format("more than {} editions, chapters and names", kMaxItems);
    case Kind::NamesTooLarge: return fmt::format("the names in the Chapters element take more than {} bytes", kMaxNameBytes);
    }
    return "an element inside the Chapters element is malformed";
}

HeaderParse parse_element_header(std::span<const std::uint8_t> bytes, std::size_t position, ElementHeader& out) {
    if (position >= bytes.size()) return HeaderParse::Truncated;
    const std::uint8_t first = bytes[position];
    if (first < 0x10) return HeaderParse::Invalid;
    const std::size_t id_length = 1 + static_cast<std::size_t>(std::countl_zero(first));
    if (bytes.size() - position < id_length + 1) return HeaderParse::Truncated;
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < id_length; ++i) id = id << 8 | bytes[position + i];
    const std::uint8_t size_first = bytes[position + id_length];
    if (size_first == 0) return HeaderParse::Invalid;
    const std::size_t size_length = 1 + static_cast<std::size_t>(std::countl_zero(size_first));
    if (bytes.size() - position < id_length + size_length) return HeaderParse::Truncated;
    std::uint64_t size = size_first & (0xFFu >> size_length);
    bool is_all_ones = size == (0xFFu >> size_length);
    for (std::size_t i = 1; i < size_length; ++i) {
        const std::uint8_t b = bytes[position + id_length + i];
        size = size << 8 | b;
        is_all_ones = is_all_ones && b == 0xFF;
    }
    out = {id, !is_all_ones, is_all_ones ? 0 : size, id_length + size_length};
    return HeaderParse::Ok;
}

std::expected<std::optional<MatroskaChapters>, ChaptersError> read_matroska_chapters(MediaReader& reader) {
    const std::optional<Bytes> head_bytes = input::archive::read_stream_head(reader, kHeadBytes);
    if (!head_bytes) return std::unexpected(error(Kind::HeadUnreadable));
    const Span head = *head_bytes;
    auto segment = find_segment(head);
    if (!segment) return std::unexpected(segment.error());

    SeekHeadResults seeks;
    Positions seen = walk_segment(head, reader, *segment, seeks);
    for (std::size_t followed = 0; !seen.chapters && !seeks.named.chapters && followed < kMaxFurtherSeekHeads &&
                                   !seeks.further.empty();
         ++followed) {
        const std::uint64_t position = seeks.further.back();
        seeks.further.pop_back();
        read_seek_head(head, reader, position, segment->start, seeks);
    }
    const auto chapters_at = seen.chapters ? seen.chapters : seeks.named.chapters;
    const auto info_at = seen.info ? seen.info : seeks.named.info;
    const auto tags_at = seen.tags ? seen.tags : seeks.named.tags;
    if (!chapters_at) return std::optional<MatroskaChapters>();

    Budget budget;
    auto located = read_located_element(head, reader, *chapters_at, kChapters, kMaxChaptersBytes);
    if (!located) return std::unexpected(error(located.error()));
    auto editions = parse_chapters(located->view, budget);
    if (!editions) return std::unexpected(editions.error());

    MatroskaChapters out;
    out.editions = std::move(*editions);
    if (info_at) {
        if (auto info = read_located_element(head, reader, *info_at, kInfo, kMaxInfoBytes))
            out.segment_uid = segment_uid_of_info(info->view);
    }
    const auto visible = std::ranges::count_if(out.editions, [](const Edition& e) { return !e.is_hidden; });
    const bool is_unnamed = std::ranges::any_of(out.editions, [](const Edition& e) { return !e.is_hidden && e.names.empty(); });
    if (visible >= 2 && is_unnamed && tags_at) {
        if (auto tags = read_located_element(head, reader, *tags_at, kTags, kMaxTagsBytes))
            names_from_tags(tags->view, out.editions, budget);
    }
    if (out.editions.empty()) return std::optional<MatroskaChapters>();
    return std::optional<MatroskaChapters>(std::move(out));
}

}  // namespace nuvra::media_title::matroska_edition
