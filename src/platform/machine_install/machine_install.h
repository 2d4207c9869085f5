// What the all-users install of the program leaves for every account: its shared model folder.
// The install records it in the machine-wide key store, "Nuvra/machine.json" (a JSON object of
// text values) in the first system configuration folder of $XDG_CONFIG_DIRS (default /etc/xdg)
// that has one. Depends on core and logging. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nuvra::platform::machine_install {

// The shared model folder, read once per process; logs it at info level the first time.
// Absent when no install recorded one or the value is blank.
const std::optional<std::filesystem::path>& shared_models_dir();

// One text value of the machine-wide key store, searching `config_dirs` (colon-separated, as
// $XDG_CONFIG_DIRS). Absent when no store holds the key as a text or the text is only white
// space; a present text is returned untrimmed. Unreadable stores count as absent.
std::optional<std::string> read_machine_key(std::string_view config_dirs, std::string_view key);

}  // namespace nuvra::platform::machine_install
