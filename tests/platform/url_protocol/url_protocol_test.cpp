// The nuvra:// handler registration (desktop file, xdg-mime call, when nothing is written) and
// the question put before an outside link opens.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/url_protocol/url_protocol.h"
#include "support/temp_dir.h"

namespace nuvra::platform::url_protocol {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HandlerCommand, QuotesThePathForTheDesktopEntryFormat) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"/usr/bin/nuvra", R"("/usr/bin/nuvra" %u)"},
        {"/opt/My Apps/nuvra", R"("/opt/My Apps/nuvra" %u)"},
        {"/opt/a\"b/$x`y", R"("/opt/a\\"b/\\$x\\`y" %u)"},
        {"/opt/back\\slash", R"("/opt/back\\\\slash" %u)"},
        {"/opt/100%/nuvra", R"("/opt/100%%/nuvra" %u)"},
        {"/opt/日本/nuvra", R"("/opt/日本/nuvra" %u)"},
        {"/opt/new\nline", std::nullopt},
        {"/opt/bad\xFF", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(handler_command(path), expected) << path;
}

// A registration into temporary folders, with a stand-in xdg-mime that records its arguments.
class Registration : public testing::Test {
protected:
    void SetUp() override {
        tools_ = dir_.path() / "tools";
        fs::create_directories(tools_);
        log_ = dir_.path() / "xdg-mime.log";
        write_tool(0);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (tools_.string() + ":" + old_path_).c_str(), 1);
        paths_.executable = dir_.path() / "install" / "nuvra";
        paths_.temp_folder = dir_.path() / "tmp";
        paths_.applications = dir_.path() / "data" / "applications";
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

    void write_tool(int exit_code) {
        std::ofstream(tools_ / "xdg-mime") << "#!/bin/sh\necho \"$@\" >> " << log_.string() << "\nexit " << exit_code
                                           << "\n";
        fs::permissions(tools_ / "xdg-mime", fs::perms::owner_all);
    }
    fs::path desktop_file() const { return *paths_.applications / kDesktopFileName; }
    std::string tool_log() const { return fs::exists(log_) ? read_text(log_) : ""; }

    test::TempDir dir_;
    fs::path tools_, log_;
    std::string old_path_;
    RegistrationPaths paths_;
};

TEST_F(Registration, WritesTheDesktopFileAndMakesItTheDefaultHandler) {
    register_url_protocol(paths_);
    const std::string text = read_text(desktop_file());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"" + paths_.executable->string() + "\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/nuvra;\n"), std::string::npos);
    EXPECT_EQ(read_handler_command(desktop_file()), handler_command(*paths_.executable));
    EXPECT_EQ(tool_log(), "default nuvra-url-handler.desktop x-scheme-handler/nuvra\n");
}

TEST_F(Registration, LeavesAMatchingRegistrationAloneAndRewritesAChangedOne) {
    register_url_protocol(paths_);
    std::ofstream(desktop_file(), std::ios::app) << "X-Marker=kept\n";
    register_url_protocol(paths_);
    EXPECT_NE(read_text(desktop_file()).find("X-Marker=kept"), std::string::npos);
    EXPECT_EQ(tool_log(), "default nuvra-url-handler.desktop x-scheme-handler/nuvra\n");

    // Another executable, or the same one in other letter case, counts as a change.
    paths_.executable = dir_.path() / "INSTALL" / "nuvra";
    register_url_protocol(paths_);
    EXPECT_EQ(read_handler_command(desktop_file()), handler_command(*paths_.executable));
    EXPECT_EQ(read_text(desktop_file()).find("X-Marker"), std::string::npos);
}

TEST_F(Registration, WritesNothingForAPortableOrNamelessExecutable) {
    paths_.executable = *paths_.temp_folder / "unpacked" / "nuvra";
    register_url_protocol(paths_);
    paths_.executable.reset();
    register_url_protocol(paths_);
    paths_.executable = "/opt/new\nline";
    register_url_protocol(paths_);
    EXPECT_FALSE(fs::exists(*paths_.applications));
    EXPECT_EQ(tool_log(), "");
    // A folder that only shares the temporary folder's name as a prefix is not inside it.
    paths_.executable = dir_.path() / "tmpfiles" / "nuvra";
    register_url_protocol(paths_);
    EXPECT_TRUE(fs::exists(desktop_file()));
}

TEST_F(Registration, ReplacesALinkInsteadOfWritingThroughIt) {
    fs::create_directories(*paths_.applications);
    const fs::path victim = dir_.path() / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, desktop_file());
    register_url_protocol(paths_);
    EXPECT_EQ(read_text(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(desktop_file()));
    EXPECT_EQ(read_handler_command(desktop_file()), handler_command(*paths_.executable));
}

TEST_F(Registration, AFailingXdgMimeIsRetriedAtTheNextStart) {
    write_tool(1);
    register_url_protocol(paths_);
    EXPECT_TRUE(fs::exists(desktop_file()));
    // The file already names this executable, so the next start leaves it as it is.
    register_url_protocol(paths_);
    EXPECT_EQ(tool_log(), "default nuvra-url-handler.desktop x-scheme-handler/nuvra\n");
}

TEST(ReadHandlerCommand, ReadsOnlyTheDesktopEntryGroup) {
    test::TempDir dir;
    const fs::path file = dir.path() / "a.desktop";
    std::ofstream(file) << "[Desktop Action x]\nExec=other\n[Desktop Entry]\nName=N\nExec=\"/a\" %u\n";
    EXPECT_EQ(read_handler_command(file), R"("/a" %u)");
    std::ofstream(file) << "[Desktop Entry]\nName=N\n";
    EXPECT_EQ(read_handler_command(file), std::nullopt);
    EXPECT_EQ(read_handler_command(dir.path() / "missing.desktop"), std::nullopt);
}

std::string fake_translate(std::string_view key) {
    static const std::map<std::string, std::string, std::less<>> texts{
        {"protocol.confirm.title", "T"},         {"protocol.confirm.intro", "I"},
        {"protocol.confirm.headersLabel", "H:"}, {"protocol.confirm.noHeaders", "none"},
        {"protocol.confirm.outro", "O"}};
    return texts.find(key)->second;
}

TEST(ProtocolQuestion, ShowsTheAddressAndOnlyTheHeaderNames) {
    const auto plain = protocol_question("https://h/v", {}, fake_translate);
    EXPECT_EQ(plain.caption, "Nuvra - T");
    EXPECT_EQ(plain.body, "I\n\nhttps://h/v\n\nnone\n\nO");
    const std::vector<std::string> names{"Referer", "User-Agent"};
    EXPECT_EQ(protocol_question("u", names, fake_translate).body, "I\n\nu\n\nH: Referer, User-Agent\n\nO");
}

TEST(ProtocolQuestion, CutsTheAddressAfterTwoHundredCharacters) {
    std::string exactly;
    for (int i = 0; i < 100; ++i) exactly += "a\xC3\xA9";  // 200 characters, 300 bytes
    EXPECT_EQ(protocol_question(exactly, {}, fake_translate).body, "I\n\n" + exactly + "\n\nnone\n\nO");
    EXPECT_EQ(protocol_question(exactly + "\xF0\x9F\x8E\xAC", {}, fake_translate).body,
              "I\n\n" + exactly + "\xE2\x80\xA6\n\nnone\n\nO");
}

TEST(ConfirmProtocolInvocation, ABoxThatCannotBeShownCountsAsNo) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(confirm_protocol_invocation({"Nuvra - T", "body"}, nullptr));
}

}  // namespace
}  // namespace nuvra::platform::url_protocol
