// The JSON form of one edit op. Each kind's record is one table of fields (stored name, older
// names, reader, writer); the same table serves the object form, the array form and the writer.
#include <algorithm>

#include <fmt/core.h>

#include "editor/stack/stack_text.h"
#include "logging/logging.h"

namespace nuvra::editor::stack {
namespace {

using json::invalid_type;
using json::reject;
using Write = Conversion<std::optional<Json>>;  // nothing: the key is left out

constexpr const char* kLog = "nuvra::editor";

// --- Values: one reader and one writer per member type ---

Conversion<void> read_value(const Json& v, float& out) {
    auto number = json::as_f32(v);
    if (!number) return reject(std::move(number.error()));
    out = *number;
    return {};
}
Conversion<void> read_value(const Json& v, bool& out) {
    auto flag = json::as_bool(v);
    if (!flag) return reject(std::move(flag.error()));
    out = *flag;
    return {};
}
template <std::size_t N>
Conversion<void> read_value(const Json& v, std::array<float, N>& out) {
    return json::read_f32_array(v, out);
}
template <std::size_t M, std::size_t N>
Conversion<void> read_value(const Json& v, std::array<std::array<float, M>, N>& out) {
    if (!v.is_array()) return reject(invalid_type(v, json::array_of_length(N)));
    if (v.size() < N) return reject(json::invalid_length(v.size(), json::array_of_length(N)));
    if (v.size() > N) return reject(json::invalid_length(v.size(), json::elements_in_sequence(N)));
    for (std::size_t i = 0; i < N; ++i)
        if (auto read = json::read_f32_array(v[i], out[i]); !read) return read;
    return {};
}
Conversion<void> read_value(const Json& v, WarpLink& out) {
    static constexpr std::string_view kNames[] = {"linked", "opposed", "single"};
    if (!v.is_string()) return reject(invalid_type(v, "variant identifier"));
    const auto& name = v.get_ref<const std::string&>();
    const auto found = std::find(std::begin(kNames), std::end(kNames), name);
    if (found == std::end(kNames)) return reject(json::unknown_variant(name, kNames));
    out = static_cast<WarpLink>(found - std::begin(kNames));
    return {};
}
Conversion<void> read_value(const Json& v, LensCharacter& out) {
    out = read_lens_character(v);
    return {};
}
Conversion<void> read_value(const Json& v, std::array<AssistPoint, settings::kAssistPointCount>& out) {
    auto points = settings::assist_points_from_json(v);
    if (!points) return reject(std::move(points.error()));
    out = *points;
    return {};
}
Conversion<void> read_value(const Json& v, Perspective& out) {
    auto read = deserialize_perspective(v);
    if (!read) return reject(std::move(read.error()));
    out = *read;
    return {};
}
Conversion<void> read_value(const Json& v, EyeOrientation& out) {
    auto read = deserialize_eye_orientation(v);
    if (!read) return reject(std::move(read.error()));
    out = *read;
    return {};
}
Conversion<void> read_value(const Json& v, std::vector<LocalAdjustment>& out) {
    if (!v.is_array()) return reject(invalid_type(v, "a sequence"));
    out.clear();
    for (const Json& element : v) {
        auto item = deserialize_local_item(element);
        if (!item) return reject(std::move(item.error()));
        out.push_back(std::move(*item));
    }
    return {};
}
template <class T, class Reader>
Conversion<void> read_list(const Json& v, std::vector<T>& out, Reader reader) {
    auto list = reader(v);
    if (!list) return reject(std::move(list.error()));
    out = std::move(*list);
    return {};
}
Conversion<void> read_value(const Json& v, std::vector<Brush>& out) {
    return read_list(v, out, mask_list::deserialize_brushes);
}
Conversion<void> read_value(const Json& v, std::vector<heal::HealStroke>& out) {
    return read_list(v, out, heal::read_heal_strokes);
}
Conversion<void> read_value(const Json& v, std::vector<depth::DepthItem>& out) {
    return read_list(v, out, depth::read_depth_items);
}
template <class T>
Conversion<void> read_value(const Json& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T value{};
    if (auto read = read_value(v, value); !read) return read;
    out = std::move(value);
    return {};
}

Conversion<Json> write_value(float v) { return json::json_f32(v); }
Conversion<Json> write_value(bool v) { return Json(v); }
template <std::size_t N>
Conversion<Json> write_value(const std::array<float, N>& v) {
    Json array = Json::array();
    for (float x : v) array.push_back(json::json_f32(x));
    return array;
}
template <std::size_t M, std::size_t N>
Conversion<Json> write_value(const std::array<std::array<float, M>, N>& v) {
    Json array = Json::array();
    for (const auto& row : v) array.push_back(*write_value(row));
    return array;
}
Conversion<Json> write_value(WarpLink v) {
    static constexpr std::string_view kNames[] = {"linked", "opposed", "single"};
    return Json(kNames[static_cast<std::size_t>(v)]);
}
Conversion<Json> write_value(LensCharacter v) { return Json(settings::lens_character_id(v)); }
Conversion<Json> write_value(const std::array<AssistPoint, settings::kAssistPointCount>& v) {
    Json array = Json::array();
    for (const AssistPoint& p : v) {
        array.push_back({{"anchor", *write_value(p.anchor)}, {"shift", *write_value(p.shift)},
                         {"radius", json::json_f32(p.radius)}});
    }
    return array;
}
Conversion<Json> write_value(const Perspective& v) {
    return Json{{"horizontal", json::json_f32(v.horizontal)}, {"vertical", json::json_f32(v.vertical)}};
}
Conversion<Json> write_value(const EyeOrientation& v) { return Json{{"mirror", v.mirror}, {"turns", v.turns}}; }
Conversion<Json> write_value(const std::vector<LocalAdjustment>& v);
Conversion<Json> write_value(const std::vector<Brush>& v) { return mask_list::serialize_brushes(v); }
Conversion<Json> write_value(const std::vector<heal::HealStroke>& v) { return heal::serialize_heal_strokes(v); }
Conversion<Json> write_value(const std::vector<depth::DepthItem>& v) { return depth::serialize_depth_items(v); }
template <class T>
Conversion<Json> write_value(const std::optional<T>& v) {
    if (!v) return Json(nullptr);
    return write_value(*v);
}

// --- Fields and records ---

template <class R>
struct Field {
    std::string_view name;
    std::array<std::string_view, 2> older_names;  // also read under these
    Conversion<void> (*read)(const Json&, R&);
    Write (*write)(const R&);
};

enum class Omit : std::uint8_t { Never, WhileUnset, WhileEmpty };

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
};
template <auto Member>
using RecordOf = typename MemberOf<decltype(Member)>::Record;

template <auto Member>
Conversion<void> read_member(const Json& v, RecordOf<Member>& record) {
    return read_value(v, record.*Member);
}

template <auto Member, Omit omit>
Write write_member(const RecordOf<Member>& record) {
    const auto& value = record.*Member;
    if constexpr (omit == Omit::WhileUnset) {
        if (!value) return std::optional<Json>();
    } else if constexpr (omit == Omit::WhileEmpty) {
        if (value.empty()) return std::optional<Json>();
    }
    auto written = write_value(value);
    if (!written) return reject(std::move(written.error()));
    return std::optional<Json>(std::move(*written));
}

template <auto Member, Omit omit = Omit::Never>
constexpr Field<RecordOf<Member>> field(std::string_view name, std::array<std::string_view, 2> older = {}) {
    return {name, older, &read_member<Member>, &write_member<Member, omit>};
}

template <class R>
const Field<R>* field_named(std::span<const Field<R>> fields, std::string_view key) {
    for (const Field<R>& f : fields)
        if (f.name == key || (!key.empty() && (f.older_names[0] == key || f.older_names[1] == key))) return &f;
    return nullptr;
}

// A record from an object (keys in any order, unknown ones and "tool" skipped, a value named twice
// through an older name refused) or from its values in declaration order.
template <class R>
Conversion<R> read_record(const Json& value, std::span<const Field<R>> fields, std::string_view record_name) {
    R record{};
    if (value.is_object()) {
        std::vector<const Field<R>*> given;
        for (const auto& [key, member] : value.items()) {
            const Field<R>* f = field_named(fields, key);
            if (!f) continue;
            if (std::find(given.begin(), given.end(), f) != given.end()) return reject(json::duplicate_field(f->name));
            given.push_back(f);
            if (auto read = f->read(member, record); !read) return reject(std::move(read.error()));
        }
        return record;
    }
    if (value.is_array()) {
        if (value.size() > fields.size()) {
            return reject(json::invalid_length(value.size(), json::elements_in_sequence(fields.size())));
        }
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto read = fields[i].read(value[i], record); !read) return reject(std::move(read.error()));
        return record;
    }
    return reject(invalid_type(value, fmt::format("struct {}", record_name)));
}

template <class R>
Conversion<void> write_record(const R& record, std::span<const Field<R>> fields, Json& object) {
    for (const Field<R>& f : fields) {
        auto written = f.write(record);
        if (!written) return reject(std::move(written.error()));
        if (*written) object[std::string(f.name)] = std::move(**written);
    }
    return {};
}

// --- The records ---

const Field<LightParams> kLightFields[] = {
    field<&LightParams::exposure>("exposure"), field<&LightParams::contrast>("contrast"),
    field<&LightParams::highlights>("highlights"), field<&LightParams::shadows>("shadows"),
    field<&LightParams::whites>("whites"), field<&LightParams::blacks>("blacks")};
const Field<HdrParams> kHdrFields[] = {field<&HdrParams::on>("on")};
const Field<ColorParams> kColorFields[] = {
    field<&ColorParams::temperature>("temperature"), field<&ColorParams::tint>("tint"),
    field<&ColorParams::vibrance>("vibrance"), field<&ColorParams::saturation>("saturation")};
const Field<CurveParams> kCurveFields[] = {
    field<&CurveParams::shadows>("shadows"), field<&CurveParams::darks>("darks"),
    field<&CurveParams::lights>("lights"), field<&CurveParams::highlights>("highlights")};
const Field<HslParams> kHslFields[] = {field<&HslParams::hue>("hue"), field<&HslParams::sat>("sat"),
                                       field<&HslParams::lum>("lum")};
const Field<GradeParams> kGradeFields[] = {field<&GradeParams::hue>("hue"), field<&GradeParams::sat>("sat"),
                                           field<&GradeParams::lum>("lum")};
const Field<LocalStack> kLocalFields[] = {field<&LocalStack::adjustments>("adjustments"),
                                          field<&LocalStack::brushes>("brushes")};
const Field<HealStack> kHealFields[] = {field<&HealStack::strokes>("strokes")};
const Field<DetailsParams> kDetailsFields[] = {
    field<&DetailsParams::sharpen>("sharpen"), field<&DetailsParams::texture>("texture"),
    field<&DetailsParams::clarity>("clarity"), field<&DetailsParams::dehaze>("dehaze"),
    field<&DetailsParams::nr_luma>("nr-luma"), field<&DetailsParams::nr_chroma>("nr-chroma")};
const Field<VignetteParams> kVignetteFields[] = {field<&VignetteParams::intensity>("intensity"),
                                                 field<&VignetteParams::size>("size"),
                                                 field<&VignetteParams::feather>("feather")};
const Field<GrainParams> kGrainFields[] = {field<&GrainParams::amount>("amount"), field<&GrainParams::size>("size")};
const Field<LensParams> kLensFields[] = {
    field<&LensParams::aperture>("aperture"), field<&LensParams::focus>("focus"),
    field<&LensParams::character>("character"), field<&LensParams::highlights>("highlights")};
const Field<RelightParams> kRelightFields[] = {
    field<&RelightParams::brightness_near>("brightness-near"), field<&RelightParams::brightness_far>("brightness-far"),
    field<&RelightParams::depth>("depth"), field<&RelightParams::warmth_near>("warmth-near"),
    field<&RelightParams::warmth_far>("warmth-far")};
const Field<AlignParams> kAlignFields[] = {
    field<&AlignParams::vertical>("vertical"),
    field<&AlignParams::roll_deg>("roll-deg", {"tilt-deg", "rotation-deg"}),
    field<&AlignParams::scale>("scale", {"stretch", ""}),
    field<&AlignParams::keystone_horizontal>("keystone-horizontal"),
    field<&AlignParams::keystone_vertical>("keystone-vertical")};
const Field<ConvergenceParams> kConvergenceFields[] = {field<&ConvergenceParams::shift>("shift")};
const Field<DepthBalanceParams> kDepthBalanceFields[] = {
    field<&DepthBalanceParams::upper_left>("upper-left"), field<&DepthBalanceParams::upper_right>("upper-right"),
    field<&DepthBalanceParams::lower_left>("lower-left"), field<&DepthBalanceParams::lower_right>("lower-right")};
const Field<WindowParams> kWindowFields[] = {
    field<&WindowParams::left>("left"), field<&WindowParams::right>("right"),
    field<&WindowParams::window_float>("float"), field<&WindowParams::feather>("feather")};

// The stored colour match: the matrix, or the older diagonal "gain", offset and vignette.
struct ColorMatchWire {
    std::optional<Matrix3> matrix;
    std::optional<std::array<float, 3>> gain;
    std::array<float, 3> offset{};
    std::array<float, 2> vignette{};
};
const Field<ColorMatchWire> kColorMatchFields[] = {
    field<&ColorMatchWire::matrix>("matrix"), field<&ColorMatchWire::gain>("gain", {}),
    field<&ColorMatchWire::offset>("offset"), field<&ColorMatchWire::vignette>("vignette")};

const Field<WarpParams> kWarpFields[] = {field<&WarpParams::link>("link"), field<&WarpParams::disp>("disp"),
                                         field<&WarpParams::assists>("assists")};
const Field<DepthStack> kDepthFields[] = {field<&DepthStack::strokes>("strokes"),
                                          field<&DepthStack::brushes, Omit::WhileEmpty>("brushes")};
const Field<DepthShapeParams> kDepthShapeFields[] = {
    field<&DepthShapeParams::gamma, Omit::WhileUnset>("gamma"), field<&DepthShapeParams::contrast>("contrast"),
    field<&DepthShapeParams::near>("near"), field<&DepthShapeParams::far>("far"),
    field<&DepthShapeParams::edge_dilation, Omit::WhileUnset>("edge-dilation")};
const Field<Perspective> kPerspectiveFields[] = {field<&Perspective::horizontal>("horizontal"),
                                                 field<&Perspective::vertical>("vertical")};
const Field<GeometryParams> kGeometryFields[] = {
    field<&GeometryParams::rotation_deg>("rotation-deg"), field<&GeometryParams::perspective>("perspective"),
    field<&GeometryParams::crop>("crop"), field<&GeometryParams::chosen_crop, Omit::WhileUnset>("chosen-crop")};
const Field<OrientParams> kOrientFields[] = {field<&OrientParams::left>("left"), field<&OrientParams::right>("right")};

// One eye as stored: quarter turns as a whole number 0..255, reduced modulo 4 after reading.
struct OrientWire {
    std::uint8_t turns = 0;
    bool mirror = false;
};
Conversion<void> read_turns(const Json& v, OrientWire& wire) {
    auto turns = json::as_integer<std::uint8_t>(v);
    if (!turns) return reject(std::move(turns.error()));
    wire.turns = *turns;
    return {};
}
Conversion<void> read_mirror(const Json& v, OrientWire& wire) { return read_value(v, wire.mirror); }
const Field<OrientWire> kOrientWireFields[] = {{"turns", {}, &read_turns, nullptr}, {"mirror", {}, &read_mirror, nullptr}};

// The fields of a local adjustment's fifteen values, in their stored order.
struct LocalValue {
    std::string_view name;
    float LocalAdjustment::*member;
};
constexpr LocalValue kLocalValues[] = {
    {"amount", &LocalAdjustment::amount},         {"temperature", &LocalAdjustment::temperature},
    {"tint", &LocalAdjustment::tint},             {"exposure", &LocalAdjustment::exposure},
    {"contrast", &LocalAdjustment::contrast},     {"highlights", &LocalAdjustment::highlights},
    {"shadows", &LocalAdjustment::shadows},       {"whites", &LocalAdjustment::whites},
    {"blacks", &LocalAdjustment::blacks},         {"texture", &LocalAdjustment::texture},
    {"clarity", &LocalAdjustment::clarity},       {"dehaze", &LocalAdjustment::dehaze},
    {"hue", &LocalAdjustment::hue},               {"saturation", &LocalAdjustment::saturation},
    {"sharpness", &LocalAdjustment::sharpness}};

struct LegacyRadial {
    float cx = 0.5f, cy = 0.5f, radius = 0.3f, feather = 0.5f;
};
const Field<LegacyRadial> kLegacyRadialFields[] = {
    field<&LegacyRadial::cx>("cx"), field<&LegacyRadial::cy>("cy"), field<&LegacyRadial::radius>("radius"),
    field<&LegacyRadial::feather>("feather")};

Conversion<Json> write_value(const std::vector<LocalAdjustment>& v) {
    Json array = Json::array();
    for (const LocalAdjustment& item : v) {
        Json object{{"parts", mask_list::serialize_mask_parts(item.mask.used())}};
        for (const LocalValue& value : kLocalValues) object[std::string(value.name)] = json::json_f32(item.*value.member);
        array.push_back(std::move(object));
    }
    return array;
}

// --- Kinds ---

// The record of one kind from its kept content (an object, or the values after the tag).
template <class R>
Conversion<EditOp> read_kind(const Json& content, std::span<const Field<R>> fields, std::string_view name) {
    auto record = read_record(content, fields, name);
    if (!record) return reject(std::move(record.error()));
    return EditOp(std::move(*record));
}

Conversion<EditOp> read_color_match(const Json& content) {
    auto wire = read_record<ColorMatchWire>(content, kColorMatchFields, "ColorMatchWire");
    if (!wire) return reject(std::move(wire.error()));
    ColorMatchParams params{.offset = wire->offset, .vignette = wire->vignette};
    if (wire->matrix) {
        params.matrix = *wire->matrix;
    } else if (wire->gain) {
        params.matrix = Matrix3{{{(*wire->gain)[0], 0, 0}, {0, (*wire->gain)[1], 0}, {0, 0, (*wire->gain)[2]}}};
    }
    return EditOp(params);
}

Conversion<EditOp> read_op_content(OpKind kind, const Json& content) {
    switch (kind) {
        case OpKind::SwapEyes:
            if (content.is_array() && !content.empty()) {
                return reject(json::invalid_length(content.size(), json::elements_in_sequence(0)));
            }
            return EditOp(SwapEyesParams{});
        case OpKind::Light: return read_kind<LightParams>(content, kLightFields, "LightParams");
        case OpKind::Hdr: return read_kind<HdrParams>(content, kHdrFields, "HdrParams");
        case OpKind::Color: return read_kind<ColorParams>(content, kColorFields, "ColorParams");
        case OpKind::Curve: return read_kind<CurveParams>(content, kCurveFields, "CurveParams");
        case OpKind::Hsl: return read_kind<HslParams>(content, kHslFields, "HslParams");
        case OpKind::Grade: return read_kind<GradeParams>(content, kGradeFields, "GradeParams");
        case OpKind::Local: return read_kind<LocalStack>(content, kLocalFields, "LocalStack");
        case OpKind::Heal: return read_kind<HealStack>(content, kHealFields, "HealStack");
        case OpKind::Details: return read_kind<DetailsParams>(content, kDetailsFields, "DetailsParams");
        case OpKind::Vignette: return read_kind<VignetteParams>(content, kVignetteFields, "VignetteParams");
        case OpKind::Grain: return read_kind<GrainParams>(content, kGrainFields, "GrainParams");
        case OpKind::Lens: return read_kind<LensParams>(content, kLensFields, "LensParams");
        case OpKind::Relight: return read_kind<RelightParams>(content, kRelightFields, "RelightParams");
        case OpKind::Align: return read_kind<AlignParams>(content, kAlignFields, "AlignParams");
        case OpKind::Convergence: return read_kind<ConvergenceParams>(content, kConvergenceFields, "ConvergenceParams");
        case OpKind::DepthBalance:
            return read_kind<DepthBalanceParams>(content, kDepthBalanceFields, "DepthBalanceParams");
        case OpKind::StereoWindow: return read_kind<WindowParams>(content, kWindowFields, "WindowParams");
        case OpKind::ColorMatch: return read_color_match(content);
        case OpKind::Warp: return read_kind<WarpParams>(content, kWarpFields, "WarpParams");
        case OpKind::Depth: return read_kind<DepthStack>(content, kDepthFields, "DepthStack");
        case OpKind::DepthShape: return read_kind<DepthShapeParams>(content, kDepthShapeFields, "DepthShape");
        case OpKind::Geometry: return read_kind<GeometryParams>(content, kGeometryFields, "GeometryParams");
        case OpKind::Orient: return read_kind<OrientParams>(content, kOrientFields, "OrientParams");
    }
    return reject("unknown kind");
}

template <class R>
Conversion<void> write_kind(const EditOp& op, std::span<const Field<R>> fields, Json& object) {
    return write_record(std::get<R>(op), fields, object);
}

Conversion<void> write_op_content(const EditOp& op, Json& object) {
    switch (op_kind(op)) {
        case OpKind::SwapEyes: return {};
        case OpKind::Light: return write_kind<LightParams>(op, kLightFields, object);
        case OpKind::Hdr: return write_kind<HdrParams>(op, kHdrFields, object);
        case OpKind::Color: return write_kind<ColorParams>(op, kColorFields, object);
        case OpKind::Curve: return write_kind<CurveParams>(op, kCurveFields, object);
        case OpKind::Hsl: return write_kind<HslParams>(op, kHslFields, object);
        case OpKind::Grade: return write_kind<GradeParams>(op, kGradeFields, object);
        case OpKind::Local: return write_kind<LocalStack>(op, kLocalFields, object);
        case OpKind::Heal: return write_kind<HealStack>(op, kHealFields, object);
        case OpKind::Details: return write_kind<DetailsParams>(op, kDetailsFields, object);
        case OpKind::Vignette: return write_kind<VignetteParams>(op, kVignetteFields, object);
        case OpKind::Grain: return write_kind<GrainParams>(op, kGrainFields, object);
        case OpKind::Lens: return write_kind<LensParams>(op, kLensFields, object);
        case OpKind::Relight: return write_kind<RelightParams>(op, kRelightFields, object);
        case OpKind::Align: return write_kind<AlignParams>(op, kAlignFields, object);
        case OpKind::Convergence: return write_kind<ConvergenceParams>(op, kConvergenceFields, object);
        case OpKind::DepthBalance: return write_kind<DepthBalanceParams>(op, kDepthBalanceFields, object);
        case OpKind::StereoWindow: return write_kind<WindowParams>(op, kWindowFields, object);
        case OpKind::ColorMatch: {
            const auto& match = std::get<ColorMatchParams>(op);
            object["matrix"] = *write_value(match.matrix);
            object["offset"] = *write_value(match.offset);
            object["vignette"] = *write_value(match.vignette);
            return {};
        }
        case OpKind::Warp: return write_kind<WarpParams>(op, kWarpFields, object);
        case OpKind::Depth: return write_kind<DepthStack>(op, kDepthFields, object);
        case OpKind::DepthShape: return write_kind<DepthShapeParams>(op, kDepthShapeFields, object);
        case OpKind::Geometry: return write_kind<GeometryParams>(op, kGeometryFields, object);
        case OpKind::Orient: return write_kind<OrientParams>(op, kOrientFields, object);
    }
    return {};
}

}  // namespace

const std::array<std::string_view, kOpKindCount> kOpTags = {
    "swap-eyes", "light", "hdr",   "color", "curve",       "hsl",         "grade",         "local",
    "heal",      "details", "vignette", "grain", "lens",   "relight",     "align",         "convergence",
    "depth-balance", "stereo-window", "color-match", "warp", "depth", "depth-shape", "geometry", "orient"};

Conversion<OpKind> parse_tool_tag(const Json& value) {
    if (!value.is_string()) return reject(invalid_type(value, "variant identifier"));
    const auto& tag = value.get_ref<const std::string&>();
    const auto found = std::find(kOpTags.begin(), kOpTags.end(), tag);
    if (found == kOpTags.end()) return reject(json::unknown_variant(tag, kOpTags));
    return static_cast<OpKind>(found - kOpTags.begin());
}

Conversion<EditOp> deserialize_edit_op(const Json& value) {
    if (value.is_object()) {
        const auto tool = value.find("tool");
        if (tool == value.end()) return reject(json::missing_field("tool"));
        auto kind = parse_tool_tag(*tool);
        if (!kind) return reject(std::move(kind.error()));
        return read_op_content(*kind, value);  // the records skip "tool"
    }
    if (value.is_array()) {
        if (value.empty()) return reject(json::missing_field("tool"));
        auto kind = parse_tool_tag(value[0]);
        if (!kind) return reject(std::move(kind.error()));
        const auto& elements = value.get_ref<const Json::array_t&>();
        return read_op_content(*kind, Json(Json::array_t(elements.begin() + 1, elements.end())));
    }
    return reject(invalid_type(value, "internally tagged enum EditOp"));
}

Conversion<Json> serialize_edit_op(const EditOp& op) {
    Json object = Json::object();
    object["tool"] = op_tag(op_kind(op));
    if (auto written = write_op_content(op, object); !written) return reject(std::move(written.error()));
    return object;
}

Conversion<Perspective> deserialize_perspective(const Json& value) {
    return read_record<Perspective>(value, kPerspectiveFields, "Perspective");
}

Conversion<EyeOrientation> deserialize_eye_orientation(const Json& value) {
    auto wire = read_record<OrientWire>(value, kOrientWireFields, "OrientWire");
    if (!wire) return reject(std::move(wire.error()));
    return EyeOrientation{.mirror = wire->mirror, .turns = static_cast<std::uint8_t>(wire->turns % 4)};
}

LensCharacter read_lens_character(const Json& value) {
    auto character = settings::lens_character_from_value(value);
    if (character) return *character;
    NUVRA_LOG_WARN(kLog, "editor: unknown lens character ({}); using the default", character.error());
    return LensCharacter::Ideal;
}

Conversion<LocalAdjustment> deserialize_local_item(const Json& value) {
    if (!value.is_object()) return reject(invalid_type(value, "struct LocalRepr"));
    LocalAdjustment item;
    const Json* parts = nullptr;
    std::optional<LegacyRadial> legacy;
    for (const auto& [key, member] : value.items()) {
        if (key == "parts") {
            if (!member.is_array()) return reject(invalid_type(member, "a sequence"));
            parts = &member;
        } else if (key == "mask") {
            if (member.is_null()) continue;
            auto read = read_record<LegacyRadial>(member, kLegacyRadialFields, "LegacyRadial");
            if (!read) return reject(std::move(read.error()));
            legacy = *read;
        } else {
            const auto found = std::find_if(std::begin(kLocalValues), std::end(kLocalValues),
                                            [&](const LocalValue& v) { return v.name == key; });
            if (found == std::end(kLocalValues)) continue;
            if (auto read = read_value(member, item.*found->member); !read) return reject(std::move(read.error()));
        }
    }
    if (parts) item.mask = mask_list::read_mask_parts(*parts);
    if (item.mask.count == 0 && legacy) {
        item.mask.push(mask_list::MaskPart{.shape = mask_list::RadialShape{.center = {legacy->cx, legacy->cy},
                                                                          .rx = legacy->radius,
                                                                          .ry = legacy->radius,
                                                                          .angle = 0,
                                                                          .feather = legacy->feather}});
    }
    return item;
}

}  // namespace nuvra::editor::stack
