#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "platform/crash/crash.h"

namespace nuvra::platform::crash {
namespace {

// Two fake modules: the program at 0x400000 and a driver at 0x7f0000000000; nothing elsewhere.
bool fake_lookup(std::uintptr_t address, ModuleSpan& out) {
    const char* path = nullptr;
    if (address >= 0x400000 && address < 0x500000) {
        path = "/opt/nuvra/nuvra";
        out.base = 0x400000;
    } else if (address >= 0x7f0000000000 && address < 0x7f0000100000) {
        path = "/usr/lib/x86_64-linux-gnu/libvulkan_fake.so";
        out.base = 0x7f0000000000;
    } else {
        return false;
    }
    std::strcpy(out.path, path);
    return true;
}

std::string text_of(const CrashFacts& facts, std::size_t capacity = 4096) {
    std::string buffer(capacity, '\0');
    const std::size_t n = format_crash_text(facts, fake_lookup, buffer.data(), capacity);
    EXPECT_EQ(n, std::strlen(buffer.c_str()));
    return buffer.substr(0, n);
}

TEST(CrashText, AccessViolationNamesModuleOffsetAndAccess) {
    struct Case {
        AccessKind access;
        const char* expected_piece;
    };
    for (const Case& c : {Case{AccessKind::Reading, " while reading 0x0000000000000010"},
                          Case{AccessKind::Writing, " while writing 0x0000000000000010"},
                          Case{AccessKind::Executing, " while executing (DEP) 0x0000000000000010"}}) {
        const CrashFacts facts{.signal = SIGSEGV, .code = SEGV_MAPERR, .address = 0x401234,
                               .access = c.access, .accessed = 0x10};
        EXPECT_EQ(text_of(facts), std::string("native crash: access violation (SIGSEGV, code 1) at 0x0000000000401234"
                                              " in /opt/nuvra/nuvra +0x1234") + c.expected_piece);
    }
}

TEST(CrashText, NamesBySignalAndCode) {
    EXPECT_STREQ(crash_name(SIGFPE, FPE_INTDIV), "integer divide by zero");
    EXPECT_STREQ(crash_name(SIGFPE, FPE_FLTDIV), "float divide by zero");
    EXPECT_STREQ(crash_name(SIGILL, ILL_ILLOPC), "illegal instruction");
    EXPECT_STREQ(crash_name(SIGILL, ILL_PRVOPC), "privileged instruction");
    EXPECT_STREQ(crash_name(SIGBUS, BUS_ADRALN), "datatype misalignment");
    EXPECT_STREQ(crash_name(SIGBUS, BUS_OBJERR), "in-page error");
    EXPECT_STREQ(crash_name(SIGABRT, SI_TKILL), "abort");
    EXPECT_STREQ(crash_name(SIGTRAP, 0), "unhandled exception");
}

TEST(CrashText, FramesShowAModulePathOnceThenItsName) {
    const CrashFacts facts{.signal = SIGFPE, .code = FPE_INTDIV, .address = 0x7f0000000100,
                           .frames = {0x7f0000000200, 0x7f0000000300, 0x401000, 0x7f0000000400, 0x1234, 0x401010},
                           .frame_count = 6};
    EXPECT_EQ(text_of(facts),
              "native crash: integer divide by zero (SIGFPE, code 1) at 0x00007f0000000100"
              " in /usr/lib/x86_64-linux-gnu/libvulkan_fake.so +0x100, called from"
              " /usr/lib/x86_64-linux-gnu/libvulkan_fake.so +0x200 <- libvulkan_fake.so +0x300"
              " <- /opt/nuvra/nuvra +0x1000 <- libvulkan_fake.so +0x400 <- 0x0000000000001234 <- nuvra +0x1010");
}

TEST(CrashText, CodeOutsideAnyModule) {
    const CrashFacts facts{.signal = SIGILL, .code = ILL_ILLOPC, .address = 0x10000};
    EXPECT_EQ(text_of(facts), "native crash: illegal instruction (SIGILL, code 1) at 0x0000000000010000 in an unknown module");
}

TEST(CrashText, IsCutToTheBufferAndStaysTerminated) {
    const CrashFacts facts{.signal = SIGSEGV, .code = 1, .address = 0x401234, .access = AccessKind::Reading};
    const std::string cut = text_of(facts, 20);
    EXPECT_EQ(cut, "native crash: acces");
}

TEST(ModuleLookup, MapsAndLoaderAgreeOnThisProgram) {
    const auto address = reinterpret_cast<std::uintptr_t>(&fake_lookup);
    ModuleSpan from_maps;
    ASSERT_TRUE(module_span_from_maps(address, from_maps));
    const auto from_loader = module_of_address(reinterpret_cast<const void*>(address));
    ASSERT_TRUE(from_loader);
    EXPECT_EQ(std::string(from_maps.path), from_loader->path);
    EXPECT_EQ(from_maps.base, from_loader->base);
    EXPECT_EQ(from_loader->path, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(module_span_from_maps(0x10, from_maps));
    EXPECT_FALSE(module_of_address(reinterpret_cast<const void*>(0x10)));
}

}  // namespace
}  // namespace nuvra::platform::crash
