#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <sys/stat.h>

#include "platform/crash/crash.h"
#include "support/temp_dir.h"

namespace nuvra::platform::crash {
namespace {
namespace fs = std::filesystem;

TEST(PathIsWithin, NeedsASeparatorAfterTheFolder) {
    struct Case {
        const char* path;
        const char* folder;
        bool within;
    };
    for (const Case& c : {Case{"/usr/lib/libc.so.6", "/usr/lib", true},
                          Case{"/usr/lib/libc.so.6", "/usr/lib//", true},
                          Case{"/usr/lib", "/usr/lib", false},
                          Case{"/usr/lib64/libc.so.6", "/usr/lib", false},
                          Case{"/USR/LIB/libc.so.6", "/usr/lib", false},
                          Case{"/usr/lib/x/libz.so", "/", true}})
        EXPECT_EQ(path_is_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}

TEST(LoadedModules, ProgramAndSystemFilesAreLeftOut) {
    test::TempDir root;
    const fs::path program = root.path() / "program", system = root.path() / "system", other = root.path() / "opt";
    for (const auto& folder : {program, system, other}) fs::create_directories(folder);
    auto touch = [](const fs::path& file, mode_t mode) {
        std::ofstream(file) << "ELF";
        chmod(file.c_str(), mode);
        return file.string();
    };
    const std::vector<std::string> paths = {
        touch(program / "libnuvra_helper.so", 0644),
        touch(system / "libc.so.6", 0644),                 // root's and write-protected: the system's
        touch(system / "libinjected.so.2.1", 0666),        // in a system folder, but anyone may change it
        touch(other / "libplugin.so.1.2.3", 0644),         // elsewhere: always named
    };
    const ModuleFolders folders{.program_folder = program.string(), .system_folders = {system.string()}};
    const auto modules = list_loaded_modules(paths, folders);
    std::vector<std::string> names;
    for (const auto& m : modules) names.push_back(m.file_name);
    // Only files that root owns can be the system's; a test run by another user sees all three.
    const std::vector<std::string> expected =
        geteuid() == 0 ? std::vector<std::string>{"libinjected.so.2.1", "libplugin.so.1.2.3"}
                       : std::vector<std::string>{"libc.so.6", "libinjected.so.2.1", "libplugin.so.1.2.3"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(modules.back().version, "1.2.3");
}

TEST(LoadedModules, APluginLoadedFromElsewhereIsNamed) {
    test::TempDir dir;
    const fs::path copy = dir.path() / "libnuvra_test_plugin.so.4.5";
    fs::copy_file(NUVRA_TEST_PLUGIN, copy);
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto paths = loaded_module_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), copy.string()), paths.end());

    const auto modules = list_loaded_modules(paths, default_module_folders());
    const auto plugin = std::find_if(modules.begin(), modules.end(),
                                     [](const LoadedModule& m) { return m.file_name == "libnuvra_test_plugin.so.4.5"; });
    ASSERT_NE(plugin, modules.end());
    EXPECT_EQ(plugin->version, "4.5");
    for (const auto& m : modules) EXPECT_NE(m.file_name, "libc.so.6");  // the distribution's C library

    const auto module = module_of_address(dlsym(handle, "nuvra_test_plugin_answer"));
    ASSERT_TRUE(module);
    EXPECT_EQ(module->path, copy.string());
    dlclose(handle);
}

}  // namespace
}  // namespace nuvra::platform::crash
