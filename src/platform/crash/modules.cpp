// Loaded modules through the dynamic loader, and which of them are worth naming.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/crash/crash.h"

namespace nuvra::platform::crash {
namespace fs = std::filesystem;
namespace {

std::string own_executable() {
    std::error_code ec;
    const fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

// "libfoo.so.1.2.3" gives "1.2.3"; a name without a numeric suffix after ".so." gives nothing.
std::optional<std::string> version_from_name(const std::string& name) {
    const auto so = name.rfind(".so.");
    if (so == std::string::npos) return std::nullopt;
    const std::string version = name.substr(so + 4);
    if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    return version;
}

// A system file belongs to the distribution when root owns it and nobody else may change it.
bool is_system_owned(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool within_any(const std::string& path, const std::vector<std::string>& folders) {
    for (const auto& folder : folders)
        if (path_is_within(path, folder)) return true;
    return false;
}

}  // namespace

std::optional<ModuleOfAddress> module_of_address(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fbase)
        return std::nullopt;
    // The loader names the main program by its empty name; ask the kernel for its path.
    std::string path = map && map->l_name && map->l_name[0] ? map->l_name : own_executable();
    if (path.empty()) return std::nullopt;
    return ModuleOfAddress{std::move(path), reinterpret_cast<std::uintptr_t>(info.dli_fbase)};
}

bool path_is_within(std::string_view path, std::string_view folder) {
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

std::vector<std::string> loaded_module_paths() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            // The main program has an empty name and the vDSO a bare one: neither is a file.
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

ModuleFolders default_module_folders() {
    return ModuleFolders{
        .program_folder = fs::path(own_executable()).parent_path().string(),
        .system_folders = {"/usr/lib", "/lib", "/usr/lib64", "/lib64", "/usr/lib32", "/lib32", "/usr/libx32"},
    };
}

std::vector<LoadedModule> list_loaded_modules(std::span<const std::string> paths, const ModuleFolders& folders) {
    std::vector<LoadedModule> modules;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        if (!folders.program_folder.empty() && path_is_within(path, folders.program_folder)) continue;
        if (within_any(path, folders.system_folders) && is_system_owned(path)) continue;
        std::error_code ec;
        const fs::path real = fs::canonical(path, ec);
        modules.push_back(LoadedModule{
            .file_name = fs::path(path).filename().string(),
            .version = version_from_name((ec ? fs::path(path) : real).filename().string()),
        });
    }
    return modules;
}

}  // namespace nuvra::platform::crash
