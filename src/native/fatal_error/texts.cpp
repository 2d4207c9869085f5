#include <array>
#include <mutex>

#include "native/fatal_error/fatal_error.h"
#include "native/fatal_error/internal/texts.h"

namespace nuvra::native::fatal_error {
namespace {

constexpr std::string_view kSupportAddress = "support@nuvra.app";

struct TextLookupSlot {
    std::mutex mutex;  // leaf lock, guards lookup
    TextLookup lookup;
};

TextLookupSlot& lookup_slot() {
    static auto* slot = new TextLookupSlot();  // process-wide; outlives threads still reporting at exit
    return *slot;
}

}  // namespace

void set_text_lookup(TextLookup lookup) {
    std::lock_guard lock(lookup_slot().mutex);
    lookup_slot().lookup = std::move(lookup);
}

namespace internal {

std::string english_text(std::string_view key) {
    static const std::array<std::pair<std::string_view, std::string>, 11> table{{
        {"fatal.title", "Nuvra stopped unexpectedly"},
        {"fatal.outro", "Please press Ctrl+C to copy this message and send it to " + std::string(kSupportAddress) +
                            " - thanks! Nuvra will close when you click OK."},
        {"fatal.outroCopy", "Click Copy, then paste the report into an email to " + std::string(kSupportAddress) +
                                " - thanks! Nuvra closes once the report is copied, or when you click Close."},
        {"fatal.copy", "Copy"},
        {"fatal.close", "Close"},
        {"fatal.copyFailed", "The report could not be copied. Click into it, press Ctrl+A and Ctrl+C, and paste it "
                             "into an email before you close this window."},
        {"startStall.title", "The graphics card is not responding"},
        {"startStall.body", "Nuvra has been waiting {seconds} seconds for {adapter}. Its driver probably stopped "
                            "after an earlier error. Restarting the computer usually brings it back."},
        {"startStall.bodyNoAdapter", "Nuvra has been waiting {seconds} seconds for the graphics card. Its driver "
                                     "probably stopped after an earlier error. Restarting the computer usually "
                                     "brings it back."},
        {"startStall.restartOn", "Start on {adapter} instead"},
        {"startStall.quit", "Quit Nuvra"},
    }};
    for (const auto& [k, value] : table)
        if (k == key) return value;
    return std::string(key);
}

std::string text(std::string_view key) {
    TextLookup lookup;
    {
        std::unique_lock lock(lookup_slot().mutex, std::try_to_lock);  // a report never waits
        if (lock.owns_lock()) lookup = lookup_slot().lookup;
    }
    return lookup ? lookup(key) : english_text(key);
}

std::string text_with(std::string_view key, std::initializer_list<std::pair<std::string_view, std::string_view>> args) {
    std::string out = text(key);
    for (const auto& [name, value] : args) {
        const std::string placeholder = "{" + std::string(name) + "}";
        for (auto at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + value.size()))
            out.replace(at, placeholder.size(), value);
    }
    return out;
}

}  // namespace internal
}  // namespace nuvra::native::fatal_error
