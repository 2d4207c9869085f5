// Stage composition: sublayers, arcs to other layers and internal arcs, within fixed limits.
#include "video/splat/usd/compose.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/fd.h"
#include "logging/logging.h"

namespace nuvra::video::splat::usd {

namespace {

constexpr const char* kTarget = "nuvra::video::splat::usd::compose";
constexpr int kMostPackageDepth = 15;
constexpr int kMostInternalNesting = 256;

using Members = const Package*;

bool is_arc_field(std::string_view name) {
    return name == "payload" || name == "subLayers" || name == "references" || name == "specializes" || name == "inheritPaths";
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// "asset[member]" into its two parts.
std::pair<std::string_view, std::optional<std::string_view>> split_member(std::string_view text) {
    const std::size_t open = text.find('[');
    if (open != std::string_view::npos && open + 1 < text.size() && text.ends_with(']')) {
        return {text.substr(0, open), text.substr(open + 1, text.size() - open - 2)};
    }
    return {text, std::nullopt};
}

std::string member_folder(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

const input::archive::ZipEntry* find_member(const std::vector<input::archive::ZipEntry>& entries, std::string_view name) {
    for (const auto& m : entries) {
        if (m.name == name) return &m;
    }
    for (const auto& m : entries) {
        if (ascii_iequal(m.name, name)) return &m;
    }
    return nullptr;
}

// The file an arc may open: lexically inside the root, and still inside once links are resolved.
std::optional<std::filesystem::path> contained_file(const std::filesystem::path& candidate, const std::filesystem::path& root) {
    if (root.empty()) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path real_root = std::filesystem::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    const std::filesystem::path real = std::filesystem::weakly_canonical(candidate, ec);
    if (ec) return std::nullopt;
    const auto [root_end, _] = std::ranges::mismatch(real_root, real);
    if (root_end != real_root.end()) return std::nullopt;
    return real;
}

SpecMap extract_subtree(const UsdLayer& layer, std::string_view source, std::string_view target) {
    SpecMap out;
    for (const auto& [path, spec] : layer.specs) {
        if (!path_at_or_under(path, source)) continue;
        std::string rest;
        if (source == "/") {
            if (path == "/") continue;
            rest = path;
        } else {
            rest = path.substr(source.size());
        }
        UsdSpec copy{.fields = {}, .kind = spec.kind};
        for (const UsdField& field : spec.fields) {
            if (!is_arc_field(field.name)) copy.fields.push_back(field);
        }
        UsdSpec& slot = out[std::string(target) + rest];
        slot = std::move(copy);
    }
    return out;
}

void merge_specs(UsdLayer& layer, SpecMap map) {
    for (auto& [path, spec] : map) {
        UsdSpec& target = layer.specs[path];
        if (target.kind == SpecKind::Undeclared) target.kind = spec.kind;
        std::ranges::move(spec.fields, std::back_inserter(target.fields));
    }
}

bool has_spec_at_or_under(const UsdLayer& layer, std::string_view path) {
    if (path == "/") return !layer.specs.empty();
    const auto it = layer.specs.lower_bound(path);
    for (auto i = it; i != layer.specs.end() && i->first.starts_with(path); ++i) {
        if (path_at_or_under(i->first, path)) return true;
    }
    return false;
}

std::optional<UsdLayer> open_package_layer(std::span<const std::uint8_t> bytes, std::optional<std::string_view> member, ComposeState& state, int depth);

// Layer origin identity for cycles: files compare by their resolved path.
bool on_stack(const ComposeState& state, const LayerOrigin& identity) {
    return std::ranges::find(state.stack, identity) != state.stack.end();
}

std::optional<UsdLayer> read_and_compose(std::span<const std::uint8_t> content, std::string_view asset_text,
                                         std::optional<std::string_view> member, const LayerOrigin& identity, Members members,
                                         bool follow, ComposeState& state, int depth) {
    if (!package_first_layer_name(content)) {
        if (member) {
            NUVRA_LOG_WARN_F(kTarget, ({{"asset", std::string(asset_text)}}), "a USD arc names a member of something that is not a package");
            return std::nullopt;
        }
        auto layer = read_usd_layer(content);
        if (!layer) {
            NUVRA_LOG_WARN_F(kTarget, ({{"asset", std::string(asset_text)}, {"error", layer.error().text()}}), "a USD layer named by an arc does not decode");
            return std::nullopt;
        }
        compose_usd_stage(*layer, identity, members, follow, state, depth + 1);
        return std::move(*layer);
    }
    auto layer = open_package_layer(content, member, state, depth);
    if (!layer) return std::nullopt;
    if (!follow) {
        for (auto& [path, spec] : layer->specs) std::erase_if(spec.fields, [](const UsdField& f) { return is_arc_field(f.name); });
    }
    return layer;
}

bool within_budget(ComposeState& state, std::uint64_t size) {
    state.layers += 1;
    state.bytes = size > UINT64_MAX - state.bytes ? UINT64_MAX : state.bytes + size;
    if (state.layers > kMostLayers || state.bytes > kMostLayerBytes) {
        NUVRA_LOG_WARN_F(kTarget, ({{"layers", state.layers}, {"bytes", state.bytes}}), "a USD scene pulls in more layers than this reader composes");
        return false;
    }
    return true;
}

std::optional<UsdLayer> load_arc_layer(std::string_view asset_text, bool follow, const LayerOrigin& origin, Members members,
                                       ComposeState& state, int depth) {
    const auto [raw_asset, member] = split_member(asset_text);
    const std::string_view asset = trim(raw_asset);
    if (asset.empty()) return std::nullopt;
    const std::size_t slash = asset.find_last_of("/\\");
    const std::string_view file_name = slash == std::string_view::npos ? asset : asset.substr(slash + 1);
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view ext = file_name.substr(dot + 1);
    if (!ascii_iequal(ext, "usd") && !ascii_iequal(ext, "usda") && !ascii_iequal(ext, "usdc") && !ascii_iequal(ext, "usdz")) return std::nullopt;

    if (const auto* file = std::get_if<FileOrigin>(&origin)) {
        std::filesystem::path candidate;
        if (std::filesystem::path(asset).is_absolute()) {
            candidate = std::filesystem::path(asset).lexically_normal();
        } else {
            const std::filesystem::path folder = file->path.has_parent_path() ? file->path.parent_path() : std::filesystem::path(".");
            const auto joined = join_asset_path(folder.string(), asset);
            if (!joined) return std::nullopt;
            candidate = *joined;
        }
        const auto inside = contained_file(candidate, state.root);
        if (!inside) {
            NUVRA_LOG_WARN_F(kTarget, ({{"asset", std::string(asset)}, {"path", candidate.string()}, {"error", std::string("outside the scene's folder")}}),
                             "a USD layer named by an arc cannot be read");
            return std::nullopt;
        }
        const LayerOrigin identity = FileOrigin{*inside};
        if (on_stack(state, identity)) {
            NUVRA_LOG_WARN_F(kTarget, ({{"asset", std::string(asset_text)}}), "a USD layer takes part in a composition cycle");
            return std::nullopt;
        }
        // The budget is checked before the file's bytes are read: its layer count here, its size
        // by the read itself, which refuses a file larger than what is left.
        if (state.layers + 1 > kMostLayers) {
            within_budget(state, 0);
            return std::nullopt;
        }
        const std::uint64_t left = state.bytes >= kMostLayerBytes ? 0 : kMostLayerBytes - state.bytes;
        auto content = read_regular_file(*inside, static_cast<std::size_t>(left));
        if (!content) {
            if (content.error().message.starts_with("larger than")) {
                within_budget(state, kMostLayerBytes + 1);
            } else {
                NUVRA_LOG_WARN_F(kTarget, ({{"asset", std::string(asset)}, {"path", inside->string()}, {"error", content.error().message}}),
                                 "a USD layer named by an arc cannot be read");
            }
            return std::nullopt;
        }
        if (!within_budget(state, content->size())) return std::nullopt;
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
        return read_and_compose(bytes, asset_text, member, identity, nullptr, follow, state, depth);
    }
    if (const auto* package = std::get_if<PackageMemberOrigin>(&origin)) {
        if (members == nullptr) return std::nullopt;
        const auto joined = join_asset_path(member_folder(package->name), asset);
        if (!joined) return std::nullopt;
        const auto* found = find_member(members->entries, *joined);
        if (found == nullptr) return std::nullopt;
        const LayerOrigin identity = PackageMemberOrigin{found->name};
        if (on_stack(state, identity)) {
            NUVRA_LOG_WARN_F(kTarget, ({{"asset", std::string(asset_text)}}), "a USD layer takes part in a composition cycle");
            return std::nullopt;
        }
        const auto content = extract_member(*members, *found, state);
        if (!content) return std::nullopt;
        return read_and_compose(*content, asset_text, member, identity, members, follow, state, depth);
    }
    return std::nullopt;
}

std::optional<UsdLayer> open_package_layer(std::span<const std::uint8_t> bytes, std::optional<std::string_view> member, ComposeState& state, int depth) {
    if (depth > kMostPackageDepth) return std::nullopt;
    auto entries = input::archive::read_zip_entries(bytes);
    if (!entries) return std::nullopt;
    const Package package{bytes, std::move(*entries)};
    const input::archive::ZipEntry* found = nullptr;
    std::optional<std::string_view> inner;
    if (member) {
        const auto split = split_member(*member);
        inner = split.second;
        found = find_member(package.entries, split.first);
        if (found == nullptr) return std::nullopt;
    } else {
        if (package.entries.empty()) return std::nullopt;
        found = &package.entries.front();
    }
    const auto content = extract_member(package, *found, state);
    if (!content) return std::nullopt;
    if (inner) return open_package_layer(*content, inner, state, depth + 1);
    if (member && package_first_layer_name(*content)) return open_package_layer(*content, std::nullopt, state, depth + 1);
    auto layer = read_usd_layer(*content);
    if (!layer) return std::nullopt;
    compose_usd_stage(*layer, PackageMemberOrigin{found->name}, &package, true, state, depth + 1);
    return std::move(*layer);
}

void compose_prim_arcs(UsdLayer& layer, const std::string& path, std::set<std::string>& visited, const LayerOrigin& origin, Members members,
                       ComposeState& state, int depth, int nesting) {
    if (nesting >= kMostInternalNesting) return;
    if (!visited.insert(path).second) return;
    const auto it = layer.specs.find(path);
    if (it == layer.specs.end()) return;
    std::vector<ArcItem> items;
    for (const char* name : {"inheritPaths", "references", "payload", "specializes"}) {
        std::ranges::move(resolve_list_op(it->second, name), std::back_inserter(items));
    }
    std::vector<SpecMap> maps;
    for (const ArcItem& item : items) {
        if (!item.asset.empty()) {
            auto loaded = load_arc_layer(item.asset, true, origin, members, state, depth);
            if (!loaded) continue;
            std::optional<std::string> source;
            if (!item.prim.empty()) {
                if (has_spec_at_or_under(*loaded, item.prim)) source = item.prim;
            } else if (const auto root = loaded->specs.find("/"); root != loaded->specs.end()) {
                if (const UsdField* field = root->second.first("defaultPrim")) {
                    const std::string* text = nullptr;
                    if (const auto* t = std::get_if<TokenText>(&field->value)) text = &t->text;
                    if (const auto* s = std::get_if<StringText>(&field->value)) text = &s->text;
                    if (text != nullptr) {
                        std::string candidate = text->starts_with('/') ? *text : "/" + *text;
                        if (has_spec_at_or_under(*loaded, candidate)) source = std::move(candidate);
                    }
                }
            }
            if (source) {
                maps.push_back(extract_subtree(*loaded, *source, path));
            } else {
                NUVRA_LOG_WARN_F(kTarget, ({{"asset", item.asset}}), "a referenced USD layer names no prim to compose from");
            }
        } else if (!item.prim.empty() && item.prim != path) {
            compose_prim_arcs(layer, item.prim, visited, origin, members, state, depth, nesting + 1);
            maps.push_back(extract_subtree(layer, item.prim, path));
        }
    }
    for (SpecMap& map : maps) merge_specs(layer, std::move(map));
}

void anchor_assets(UsdLayer& layer, const LayerOrigin& origin) {
    for (auto& [path, spec] : layer.specs) {
        for (UsdField& field : spec.fields) {
            if (field.name != "payload" && field.name != "references" && field.name != "specializes" && field.name != "inheritPaths") continue;
            auto* op = std::get_if<ListOp>(&field.value);
            if (op == nullptr) continue;
            auto anchor = [&](ArcItem& item) {
                if (item.asset.empty()) return;
                const auto [raw, member] = split_member(trim(item.asset));
                std::optional<std::string> text;
                if (const auto* package = std::get_if<PackageMemberOrigin>(&origin)) {
                    if (auto joined = join_asset_path(member_folder(package->name), raw)) text = "/" + *joined;
                } else if (const auto* file = std::get_if<FileOrigin>(&origin)) {
                    std::filesystem::path asset(raw);
                    if (!asset.is_absolute()) {
                        const auto folder = file->path.has_parent_path() ? file->path.parent_path() : std::filesystem::path(".");
                        auto joined = join_asset_path(folder.string(), raw);
                        if (!joined) return;
                        asset = *joined;
                    }
                    std::error_code ec;
                    const auto absolute = std::filesystem::absolute(asset, ec);
                    if (ec) return;
                    text = absolute.lexically_normal().string();
                }
                if (!text) return;
                if (member) *text += "[" + std::string(*member) + "]";
                item.asset = std::move(*text);
            };
            if (op->explicit_items) std::ranges::for_each(*op->explicit_items, anchor);
            std::ranges::for_each(op->prepended, anchor);
            std::ranges::for_each(op->appended, anchor);
            std::ranges::for_each(op->deleted, anchor);
        }
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> extract_member(const Package& package, const input::archive::ZipEntry& entry, ComposeState& state) {
    if (entry.uncompressed_size > kPackageMemberCap) return std::nullopt;
    const std::uint64_t left = state.bytes >= kMostLayerBytes ? 0 : kMostLayerBytes - state.bytes;
    if (!within_budget(state, entry.uncompressed_size)) return std::nullopt;
    auto data = input::archive::extract_zip_entry(package.bytes, entry, left);
    auto* bytes = std::get_if<0>(&data);
    if (bytes == nullptr || !*bytes) return std::nullopt;
    return std::move(**bytes);
}

std::optional<std::string> join_asset_path(std::string_view base, std::string_view asset) {
    std::vector<std::string_view> parts;
    auto split = [&](std::string_view text, bool allow_up) {
        std::size_t at = 0;
        while (at <= text.size()) {
            const std::size_t next = text.find_first_of("/\\", at);
            const std::string_view part = text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
            if (!part.empty() && part != ".") {
                if (part == ".." && allow_up) {
                    if (parts.empty()) return false;
                    parts.pop_back();
                } else {
                    parts.push_back(part);
                }
            }
            if (next == std::string_view::npos) break;
            at = next + 1;
        }
        return true;
    };
    const bool asset_rooted = !asset.empty() && (asset.front() == '/' || asset.front() == '\\');
    const bool base_rooted = !asset_rooted && !base.empty() && base.front() == '/';
    if (!asset_rooted) split(base, false);
    if (!split(asset, true)) return std::nullopt;
    if (parts.empty()) return std::nullopt;
    std::string out = base_rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    return out;
}

std::vector<ArcItem> resolve_list_op(const UsdSpec& spec, std::string_view name) {
    std::vector<ArcItem> list;
    for (auto it = spec.fields.rbegin(); it != spec.fields.rend(); ++it) {
        if (it->name != name) continue;
        const auto* op = std::get_if<ListOp>(&it->value);
        if (op == nullptr) continue;
        if (op->explicit_items) {
            list = *op->explicit_items;
            continue;
        }
        for (const ArcItem& gone : op->deleted) std::erase(list, gone);
        for (auto p = op->prepended.rbegin(); p != op->prepended.rend(); ++p) {
            std::erase(list, *p);
            list.insert(list.begin(), *p);
        }
        for (const ArcItem& a : op->appended) {
            std::erase(list, a);
            list.push_back(a);
        }
    }
    return list;
}

void compose_usd_stage(UsdLayer& layer, const LayerOrigin& origin, const Package* members, bool follow, ComposeState& state, int depth) {
    if (depth >= kMostLayerDepth) {
        NUVRA_LOG_WARN_F(kTarget, ({{"depth", depth}}), "USD composition arcs nest deeper than this reader follows");
        return;
    }
    state.stack.push_back(origin);
    if (!follow) anchor_assets(layer, origin);
    if (const auto root = layer.specs.find("/"); root != layer.specs.end()) {
        const UsdField* field = root->second.first("subLayers");
        if (const auto* list = field != nullptr ? std::get_if<StringArray>(&field->value) : nullptr) {
            const std::vector<std::string> paths = list->items;
            for (const std::string& sub : paths) {
                if (auto loaded = load_arc_layer(sub, false, origin, members, state, depth)) merge_specs(layer, std::move(loaded->specs));
            }
        }
    }
    if (follow) {
        std::vector<std::string> prims;
        for (const auto& [path, spec] : layer.specs) {
            for (const char* name : {"inheritPaths", "references", "payload", "specializes"}) {
                if (!resolve_list_op(spec, name).empty()) {
                    prims.push_back(path);
                    break;
                }
            }
        }
        std::set<std::string> visited;
        for (const std::string& path : prims) compose_prim_arcs(layer, path, visited, origin, members, state, depth, 0);
    }
    state.stack.pop_back();
}

}  // namespace nuvra::video::splat::usd
