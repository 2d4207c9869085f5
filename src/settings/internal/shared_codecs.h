// Codecs that several key groups share.
#pragma once

#include "core/url/url.h"
#include "settings/headset_settings.h"
#include "settings/interface_settings.h"
#include "settings/internal/fields.h"

namespace nuvra::settings::internal {

inline constexpr std::string_view kSideIds[] = {"right", "left"};
inline constexpr EnumTable kSides{kSideIds};
inline constexpr EnumCodec<Side> kSideCodec{&kSides};

inline constexpr std::string_view kExternalFileModeIds[] = {"off", "exact"};
inline constexpr EnumTable kExternalFileModes{kExternalFileModeIds};
inline constexpr EnumCodec<ExternalFileMode> kExternalFileModeCodec{&kExternalFileModes};

// A list of network addresses, left out while empty when `omit_empty`. Addresses are kept without
// credentials both as they are read and as they are written, so none reaches the file.
struct AddressListCodec {
    bool omit_empty = false;
    Conversion<std::vector<std::string>> read(const Json& v) const {
        auto list = as_string_list(v);
        if (list)
            for (std::string& address : *list) address = url::strip_url_secrets(address);
        return list;
    }
    std::optional<Json> write(const std::vector<std::string>& list) const {
        if (omit_empty && list.empty()) return std::nullopt;
        Json array = Json::array();
        for (const std::string& address : list) array.push_back(url::strip_url_secrets(address));
        return array;
    }
};

}  // namespace nuvra::settings::internal
