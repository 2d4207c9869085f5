// The machine-wide key store that holds the all-users install's shared model folder.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/machine_install/machine_install.h"
#include "support/temp_dir.h"

namespace nuvra::platform::machine_install {
namespace {

namespace fs = std::filesystem;

void write_store(const fs::path& config_dir, const std::string& text) {
    fs::create_directories(config_dir / "Nuvra");
    std::ofstream(config_dir / "Nuvra" / "machine.json") << text;
}

TEST(MachineKeyStore, ReadsTheFirstStoreThatExists) {
    test::TempDir dir;
    const fs::path first = dir.path() / "first", second = dir.path() / "second";
    write_store(second, R"({"SharedModelsDir": " /srv/models "})");
    const std::string dirs = "relative/ignored:" + first.string() + ":" + second.string();
    EXPECT_EQ(read_machine_key(dirs, "SharedModelsDir"), " /srv/models ");  // kept untrimmed

    write_store(first, R"({"Other": "x"})");
    EXPECT_EQ(read_machine_key(dirs, "SharedModelsDir"), std::nullopt);  // the first store decides
    EXPECT_EQ(read_machine_key(dirs, "Other"), "x");
}

TEST(MachineKeyStore, BlankWrongKindsAndBrokenStoresCountAsAbsent) {
    test::TempDir dir;
    const std::string dirs = dir.path().string();
    for (const char* text : {R"({"SharedModelsDir": "   "})", R"({"SharedModelsDir": 5})", R"(["x"])", "{broken"}) {
        write_store(dir.path(), text);
        EXPECT_EQ(read_machine_key(dirs, "SharedModelsDir"), std::nullopt) << text;
    }
    EXPECT_EQ(read_machine_key("", "SharedModelsDir"), std::nullopt);
}

TEST(SharedModelsDir, IsReadOnceFromXdgConfigDirs) {
    test::TempDir dir;
    write_store(dir.path(), R"({"SharedModelsDir": "/srv/nuvra/models"})");
    setenv("XDG_CONFIG_DIRS", dir.path().c_str(), 1);
    EXPECT_EQ(shared_models_dir(), fs::path("/srv/nuvra/models"));
    write_store(dir.path(), R"({"SharedModelsDir": "/elsewhere"})");
    EXPECT_EQ(shared_models_dir(), fs::path("/srv/nuvra/models"));
}

}  // namespace
}  // namespace nuvra::platform::machine_install
