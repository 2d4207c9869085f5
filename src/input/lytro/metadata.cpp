#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "input/lytro/lytro.h"

namespace nuvra::input::lytro {
namespace {

constexpr std::size_t kMaxDepth = 128;

// A parsed JSON value that keeps what the DOM of a JSON library drops: the order and repeats of
// an object's keys, and where in the text each value ended.
struct Member;

struct Node {
    enum class Kind { Null, Bool, Signed, Unsigned, Float, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    std::int64_t signed_value = 0;
    std::uint64_t unsigned_value = 0;
    double float_value = 0;
    std::string text;
    std::vector<Node> items;
    std::vector<Member> members;  // a pair would need Node complete here
    std::size_t end = 0;  // characters consumed when the value ended
};

struct Member {
    std::string first;
    Node second;
};

// Counts the characters the parser has taken, so that events know where they stand.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    const char* at = nullptr;
    std::size_t* consumed = nullptr;
    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        ++*consumed;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator copy = *this;
        ++*this;
        return copy;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
};

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TreeBuilder(const std::size_t& consumed) : consumed_(consumed) {}

    bool null() override { return add(Node{.kind = Node::Kind::Null}); }
    bool boolean(bool value) override { return add(Node{.kind = Node::Kind::Bool, .boolean = value}); }
    bool number_integer(number_integer_t value) override { return add(Node{.kind = Node::Kind::Signed, .signed_value = value}); }
    bool number_unsigned(number_unsigned_t value) override {
        return add(Node{.kind = Node::Kind::Unsigned, .unsigned_value = value});
    }
    bool number_float(number_float_t value, const string_t&) override {
        return add(Node{.kind = Node::Kind::Float, .float_value = value});
    }
    bool string(string_t& value) override { return add(Node{.kind = Node::Kind::String, .text = std::move(value)}); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Node::Kind::Object); }
    bool key(string_t& value) override {
        stack_.back().members.push_back(Member{std::move(value), Node{}});
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Node::Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
        error_position_ = position;
        error_ = error.what();
        // The library's text starts with its own tag ("[json.exception.parse_error.101] ").
        if (const std::size_t tag_end = error_.find("] "); error_.starts_with("[json") && tag_end != std::string::npos)
            error_.erase(0, tag_end + 2);
        return false;
    }

    std::optional<Node> root;
    std::string error_;
    std::size_t error_position_ = 0;

private:
    bool add(Node node) {
        node.end = consumed_;
        if (stack_.empty()) {
            root = std::move(node);
        } else if (stack_.back().kind == Node::Kind::Array) {
            stack_.back().items.push_back(std::move(node));
        } else {
            stack_.back().members.back().second = std::move(node);
        }
        return true;
    }
    bool open(Node::Kind kind) {
        if (stack_.size() >= kMaxDepth) {
            error_ = "the document is nested too deeply";
            error_position_ = consumed_;
            return false;
        }
        stack_.push_back(Node{.kind = kind});
        return true;
    }
    bool close() {
        Node node = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(node));
    }

    const std::size_t& consumed_;
    std::vector<Node> stack_;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Error error_at(std::size_t position, const std::string& reason) const {
        std::size_t line = 1, column = 0;
        for (std::size_t i = 0; i < std::min(position, text_.size()); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return Error(ErrorKind::InvalidData, fmt::format("{} at line {} column {}", reason, line, column));
    }

    Result<Node> parse() const {
        std::size_t consumed = 0;
        TreeBuilder builder(consumed);
        const CountingIterator first{text_.data(), &consumed};
        const CountingIterator last{text_.data() + text_.size(), &consumed};
        nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, false);
        if (!builder.root) {
            if (builder.error_.empty()) builder.error_ = "EOF while parsing a value";
            return std::unexpected(error_at(builder.error_position_, builder.error_));
        }
        std::size_t rest = builder.root->end;
        while (rest < text_.size() && (text_[rest] == ' ' || text_[rest] == '\t' || text_[rest] == '\n' || text_[rest] == '\r'))
            ++rest;
        if (rest < text_.size()) return std::unexpected(error_at(rest + 1, "trailing characters"));
        return std::move(*builder.root);
    }

private:
    std::string_view text_;
};

std::string describe(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Null: return "null";
        case Node::Kind::Bool: return fmt::format("boolean `{}`", node.boolean);
        case Node::Kind::Signed: return fmt::format("integer `{}`", node.signed_value);
        case Node::Kind::Unsigned: return fmt::format("integer `{}`", node.unsigned_value);
        case Node::Kind::Float: return fmt::format("floating point `{}`", node.float_value);
        case Node::Kind::String: return fmt::format("string \"{}\"", node.text);
        case Node::Kind::Array: return "sequence";
        case Node::Kind::Object: return "map";
    }
    return "value";
}

// Reads the typed values of one document; the first error ends the reading.
class Schema {
public:
    explicit Schema(const Reader& reader) : reader_(reader) {}

    Error invalid_type(const Node& node, std::string_view expected) const {
        return reader_.error_at(node.end, fmt::format("invalid type: {}, expected {}", describe(node), expected));
    }

    Result<double> number(const Node& node) const {
        switch (node.kind) {
            case Node::Kind::Signed: return static_cast<double>(node.signed_value);
            case Node::Kind::Unsigned: return static_cast<double>(node.unsigned_value);
            case Node::Kind::Float: return node.float_value;
            default: return std::unexpected(invalid_type(node, "f64"));
        }
    }
    Result<std::uint32_t> count(const Node& node) const {
        if (node.kind == Node::Kind::Unsigned && node.unsigned_value <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(node.unsigned_value);
        if (node.kind == Node::Kind::Unsigned || node.kind == Node::Kind::Signed)
            return std::unexpected(reader_.error_at(node.end, fmt::format("invalid value: {}, expected u32", describe(node))));
        return std::unexpected(invalid_type(node, "u32"));
    }
    Result<std::string> text(const Node& node) const {
        if (node.kind != Node::Kind::String) return std::unexpected(invalid_type(node, "a string"));
        return node.text;
    }
    template <class T, class ReadItem>
    Result<std::vector<T>> list(const Node& node, ReadItem&& read_item) const {
        if (node.kind != Node::Kind::Array) return std::unexpected(invalid_type(node, "a sequence"));
        std::vector<T> out;
        for (const Node& item : node.items) {
            auto value = read_item(item);
            if (!value) return std::unexpected(value.error());
            out.push_back(std::move(*value));
        }
        return out;
    }

    // A field of a structure: its key, an alias read into the same field, and its reader.
    struct Field {
        std::string_view key;
        std::string_view alias;
        std::function<Result<void>(const Node&)> read;
    };

    // Fills a structure written as an object (known keys, unknown ones skipped, a repeat an
    // error) or as an array of exactly its fields' count; null leaves a field absent.
    Result<void> structure(const Node& node, std::string_view name, std::span<const Field> fields) const {
        const std::string expected = fmt::format("struct {} with {} element{}", name, fields.size(), fields.size() == 1 ? "" : "s");
        if (node.kind == Node::Kind::Array) {
            if (node.items.size() != fields.size())
                return std::unexpected(reader_.error_at(node.end, fmt::format("invalid length {}, expected {}", node.items.size(), expected)));
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (node.items[i].kind == Node::Kind::Null) continue;
                if (auto read = fields[i].read(node.items[i]); !read) return read;
            }
            return {};
        }
        if (node.kind != Node::Kind::Object) return std::unexpected(invalid_type(node, fmt::format("struct {}", name)));
        std::vector<bool> seen(fields.size());
        for (const auto& [key, value] : node.members) {
            std::size_t index = fields.size();
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (key == fields[i].key || (!fields[i].alias.empty() && key == fields[i].alias)) index = i;
            if (index == fields.size()) continue;
            if (seen[index])
                return std::unexpected(reader_.error_at(value.end, fmt::format("duplicate field `{}`", fields[index].key)));
            seen[index] = true;
            if (value.kind == Node::Kind::Null) continue;
            if (auto read = fields[index].read(value); !read) return read;
        }
        return {};
    }

    // Field readers into optional members.
    template <class T>
    auto into(std::optional<T>& out, Result<T> (Schema::*read)(const Node&) const) const {
        return [this, &out, read](const Node& node) -> Result<void> {
            auto value = (this->*read)(node);
            if (!value) return std::unexpected(value.error());
            out = std::move(*value);
            return {};
        };
    }

    Result<Rgbg> rgbg(const Node& node) const {
        Rgbg v;
        const Field fields[] = {{"r", "", into(v.r, &Schema::number)}, {"gr", "", into(v.gr, &Schema::number)},
                                {"gb", "", into(v.gb, &Schema::number)}, {"b", "", into(v.b, &Schema::number)}};
        if (auto done = structure(node, "Rgbg", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<PixelFormat> pixel_format(const Node& node) const {
        PixelFormat v;
        const Field fields[] = {{"black", "", into(v.black, &Schema::rgbg)}, {"white", "", into(v.white, &Schema::rgbg)}};
        if (auto done = structure(node, "PixelFormat", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<PixelPacking> pixel_packing(const Node& node) const {
        PixelPacking v;
        const Field fields[] = {{"endianness", "", into(v.endianness, &Schema::text)},
                                {"bitsPerPixel", "", into(v.bits_per_pixel, &Schema::count)}};
        if (auto done = structure(node, "PixelPacking", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<Mosaic> mosaic(const Node& node) const {
        Mosaic v;
        const Field fields[] = {{"upperLeftPixel", "", into(v.upper_left_pixel, &Schema::text)}};
        if (auto done = structure(node, "Mosaic", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<RawDetails> raw_details(const Node& node) const {
        RawDetails v;
        const Field fields[] = {{"pixelFormat", "", into(v.pixel_format, &Schema::pixel_format)},
                                {"pixelPacking", "", into(v.pixel_packing, &Schema::pixel_packing)},
                                {"mosaic", "", into(v.mosaic, &Schema::mosaic)}};
        if (auto done = structure(node, "RawDetails", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<std::vector<double>> numbers(const Node& node) const {
        return list<double>(node, [this](const Node& item) { return number(item); });
    }
    Result<ColorMeta> color(const Node& node) const {
        ColorMeta v;
        const Field fields[] = {{"gamma", "", into(v.gamma, &Schema::number)},
                                {"whiteBalanceGain", "", into(v.white_balance_gain, &Schema::rgbg)},
                                {"ccmRgbToSrgbArray", "ccm", into(v.ccm_rgb_to_srgb, &Schema::numbers)}};
        if (auto done = structure(node, "ColorMeta", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<ImageMeta> image(const Node& node) const {
        ImageMeta v;
        const Field fields[] = {{"width", "", into(v.width, &Schema::count)},
                                {"height", "", into(v.height, &Schema::count)},
                                {"rawDetails", "", into(v.raw_details, &Schema::raw_details)},
                                {"pixelFormat", "", into(v.pixel_format, &Schema::pixel_format)},
                                {"pixelPacking", "", into(v.pixel_packing, &Schema::pixel_packing)},
                                {"mosaic", "", into(v.mosaic, &Schema::mosaic)},
                                {"color", "", into(v.color, &Schema::color)}};
        if (auto done = structure(node, "ImageMeta", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<Xy> xy(const Node& node) const {
        Xy v;
        const Field fields[] = {{"x", "", into(v.x, &Schema::number)}, {"y", "", into(v.y, &Schema::number)}};
        if (auto done = structure(node, "Xy", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<Sensor> sensor(const Node& node) const {
        Sensor v;
        const Field fields[] = {{"pixelPitch", "", into(v.pixel_pitch, &Schema::number)}};
        if (auto done = structure(node, "Sensor", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<Mla> mla(const Node& node) const {
        Mla v;
        const Field fields[] = {{"lensPitch", "", into(v.lens_pitch, &Schema::number)},
                                {"rotation", "", into(v.rotation, &Schema::number)},
                                {"scaleFactor", "", into(v.scale_factor, &Schema::xy)},
                                {"sensorOffset", "", into(v.sensor_offset, &Schema::xy)}};
        if (auto done = structure(node, "Mla", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<Devices> devices(const Node& node) const {
        Devices v;
        const Field fields[] = {{"sensor", "", into(v.sensor, &Schema::sensor)}, {"mla", "", into(v.mla, &Schema::mla)}};
        if (auto done = structure(node, "Devices", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<FrameMetadata> frame_metadata(const Node& node) const {
        FrameMetadata v;
        const Field fields[] = {{"image", "", into(v.image, &Schema::image)}, {"devices", "", into(v.devices, &Schema::devices)}};
        if (auto done = structure(node, "FrameMetadata", fields); !done) return std::unexpected(done.error());
        return v;
    }

    Result<FrameRefs> frame_refs(const Node& node) const {
        FrameRefs v;
        const Field fields[] = {{"metadataRef", "", into(v.metadata_ref, &Schema::text)},
                                {"imageRef", "", into(v.image_ref, &Schema::text)}};
        if (auto done = structure(node, "FrameRefs", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<FrameEntry> frame_entry(const Node& node) const {
        FrameEntry v;
        const Field fields[] = {{"frame", "", into(v.frame, &Schema::frame_refs)}};
        if (auto done = structure(node, "FrameEntry", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<std::vector<FrameEntry>> frames(const Node& node) const {
        return list<FrameEntry>(node, [this](const Node& item) { return frame_entry(item); });
    }
    Result<Picture> picture(const Node& node) const {
        Picture v;
        const Field fields[] = {{"frameArray", "", into(v.frame_array, &Schema::frames)}};
        if (auto done = structure(node, "Picture", fields); !done) return std::unexpected(done.error());
        return v;
    }
    Result<TopLevel> top_level(const Node& node) const {
        TopLevel v;
        const Field fields[] = {{"picture", "", into(v.picture, &Schema::picture)}, {"frames", "", into(v.frames, &Schema::frames)}};
        if (auto done = structure(node, "TopLevel", fields); !done) return std::unexpected(done.error());
        return v;
    }

private:
    const Reader& reader_;
};

template <class T>
Result<T> parse(std::span<const std::uint8_t> document, Result<T> (Schema::*read)(const Node&) const) {
    const Reader reader(std::string_view(reinterpret_cast<const char*>(document.data()), document.size()));
    auto root = reader.parse();
    if (!root) return std::unexpected(root.error());
    const Schema schema(reader);
    return (schema.*read)(*root);
}

}  // namespace

Result<FrameMetadata> parse_frame_metadata(std::span<const std::uint8_t> document) {
    return parse(document, &Schema::frame_metadata);
}

Result<TopLevel> parse_table_of_contents(std::span<const std::uint8_t> document) {
    return parse(document, &Schema::top_level);
}

std::optional<std::vector<FrameEntry>> frame_list(const TopLevel& top) {
    if (top.picture && top.picture->frame_array) return top.picture->frame_array;
    return top.frames;
}

}  // namespace nuvra::input::lytro
