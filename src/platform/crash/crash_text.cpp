// The crash line and the module lookup the signal handler uses. Nothing here allocates, locks or
// calls anything but open, read and close, so that it is safe inside a signal handler.
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/crash/crash.h"

namespace nuvra::platform::crash {
namespace {

// Appends to a fixed buffer, cutting at its end; the text stays NUL-terminated.
class FixedWriter {
public:
    FixedWriter(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {
        if (capacity_) buffer_[0] = '\0';
    }
    void text(const char* s) {
        while (*s) put(*s++);
    }
    void hex(std::uintptr_t value, int min_digits) {
        text("0x");
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value && n < 16);
        for (int i = n; i < min_digits; ++i) put('0');
        while (n) put(digits[--n]);
    }
    void decimal(int value) {
        if (value < 0) { put('-'); value = -value; }
        char digits[12];
        int n = 0;
        do { digits[n++] = static_cast<char>('0' + value % 10); value /= 10; } while (value && n < 12);
        while (n) put(digits[--n]);
    }
    std::size_t length() const { return length_; }

private:
    void put(char c) {
        if (length_ + 1 >= capacity_) return;
        buffer_[length_++] = c;
        buffer_[length_] = '\0';
    }
    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

const char* signal_symbol(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

const char* access_text(AccessKind kind) {
    switch (kind) {
        case AccessKind::Reading: return "reading";
        case AccessKind::Writing: return "writing";
        case AccessKind::Executing: return "executing (DEP)";
        default: return "accessing";
    }
}

const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') name = p + 1;
    return name;
}

void module_piece(FixedWriter& out, const ModuleSpan& module, const char* shown_name, std::uintptr_t address) {
    out.text(shown_name);
    out.text(" +");
    out.hex(address - module.base, 1);
}

// ", called from A <- B <- ...": a module's full path the first time it appears, its name later.
void frames_piece(FixedWriter& out, const CrashFacts& facts, ModuleLookup lookup) {
    std::uintptr_t seen_bases[kMaxFrames];
    int seen = 0;
    for (int i = 0; i < facts.frame_count && i < kMaxFrames; ++i) {
        out.text(i == 0 ? ", called from " : " <- ");
        ModuleSpan module;
        if (!lookup || !lookup(facts.frames[i], module)) {
            out.hex(facts.frames[i], 16);
            continue;
        }
        bool shown_before = false;
        for (int s = 0; s < seen; ++s) shown_before = shown_before || seen_bases[s] == module.base;
        if (!shown_before) seen_bases[seen++] = module.base;
        module_piece(out, module, shown_before ? file_name_of(module.path) : module.path, facts.frames[i]);
    }
}

// Reads /proc/self/maps line by line into a fixed buffer; a longer line is skipped.
class MapsReader {
public:
    MapsReader() : fd_(open("/proc/self/maps", O_RDONLY | O_CLOEXEC)) {}
    ~MapsReader() { if (fd_ >= 0) close(fd_); }
    bool ok() const { return fd_ >= 0; }

    const char* next_line() {
        for (;;) {
            if (char* end = static_cast<char*>(memchr(buffer_ + start_, '\n', filled_ - start_))) {
                *end = '\0';
                const char* line = buffer_ + start_;
                start_ = static_cast<std::size_t>(end - buffer_) + 1;
                return line;
            }
            if (start_ == 0 && filled_ == sizeof buffer_) filled_ = 0;  // overlong line: drop it
            memmove(buffer_, buffer_ + start_, filled_ - start_);
            filled_ -= start_;
            start_ = 0;
            const ssize_t got = read(fd_, buffer_ + filled_, sizeof buffer_ - filled_);
            if (got <= 0) return nullptr;
            filled_ += static_cast<std::size_t>(got);
        }
    }

private:
    int fd_;
    char buffer_[4096];
    std::size_t start_ = 0, filled_ = 0;
};

std::uintptr_t parse_hex(const char*& p) {
    std::uintptr_t value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') value = value * 16 + static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f') value = value * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
        else return value;
    }
}

void skip_field(const char*& p) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
}

void copy_path(char (&to)[512], const char* from) {
    std::size_t n = 0;
    while (from[n] && n + 1 < sizeof to) { to[n] = from[n]; ++n; }
    to[n] = '\0';
}

}  // namespace

const char* crash_name(int signal, int code) {
    switch (signal) {
        case SIGSEGV: return "access violation";
        case SIGBUS:
            if (code == BUS_ADRALN) return "datatype misalignment";
            if (code == BUS_ADRERR || code == BUS_OBJERR) return "in-page error";
            return "bus error";
        case SIGILL:
            return code == ILL_PRVOPC || code == ILL_PRVREG ? "privileged instruction" : "illegal instruction";
        case SIGFPE:
            if (code == FPE_INTDIV) return "integer divide by zero";
            if (code == FPE_FLTDIV) return "float divide by zero";
            return "floating-point exception";
        case SIGABRT: return "abort";
        default: return "unhandled exception";
    }
}

std::size_t format_crash_text(const CrashFacts& facts, ModuleLookup lookup, char* buffer, std::size_t capacity) {
    FixedWriter out(buffer, capacity);
    out.text("native crash: ");
    out.text(crash_name(facts.signal, facts.code));
    out.text(" (");
    out.text(signal_symbol(facts.signal));
    out.text(", code ");
    out.decimal(facts.code);
    out.text(") at ");
    out.hex(facts.address, 16);
    ModuleSpan module;
    if (lookup && lookup(facts.address, module)) {
        out.text(" in ");
        module_piece(out, module, module.path, facts.address);
    } else {
        out.text(" in an unknown module");
    }
    if (facts.access != AccessKind::None) {
        out.text(" while ");
        out.text(access_text(facts.access));
        out.text(" ");
        out.hex(facts.accessed, 16);
    }
    frames_piece(out, facts, lookup);
    return out.length();
}

bool module_span_from_maps(std::uintptr_t address, ModuleSpan& out) {
    MapsReader maps;
    if (!maps.ok()) return false;
    // The first mapping of a file (file offset 0) is where the loader placed it: the module base.
    ModuleSpan first_mapping;
    while (const char* line = maps.next_line()) {
        const char* p = line;
        const std::uintptr_t start = parse_hex(p);
        if (*p++ != '-') continue;
        const std::uintptr_t end = parse_hex(p);
        skip_field(p);  // permissions
        const std::uintptr_t offset = parse_hex(p);
        skip_field(p);  // device
        skip_field(p);  // inode; p is now at the path, if any
        if (*p != '/') continue;
        if (offset == 0) {
            copy_path(first_mapping.path, p);
            first_mapping.base = start;
        }
        if (address < start || address >= end) continue;
        copy_path(out.path, p);
        out.base = strcmp(first_mapping.path, p) == 0 ? first_mapping.base : start - offset;
        return true;
    }
    return false;
}

}  // namespace nuvra::platform::crash
