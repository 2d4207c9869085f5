// A small, tolerant XML tokenizer for documents from outside (subtitles, playlists). It never processes a DTD
// or external entity (DOCTYPE is skipped whole), does not check end-tag names against start
// tags, resolves only character references and the five predefined entities (other references
// stay as written), and skips malformed attributes. Pure; one tokenizer per thread. It reports an error with its byte offset
// for input it cannot tokenize (unterminated markup, "<" that starts nothing).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::xml {

struct Attribute {
    std::string name;   // qualified name as written
    std::string value;  // references resolved
};

struct Event {
    enum class Kind { StartTag, EndTag, EmptyTag, Text, End };
    Kind kind = Kind::End;
    std::string name;  // tags only
    std::vector<Attribute> attributes;
    std::string text;  // text and CDATA content, references resolved (not in CDATA)
    bool is_cdata = false;  // Text only: the content of a CDATA section, as written
};

struct Error {
    std::size_t position = 0;  // byte offset into the tokenized text
    std::string message;
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view input) : in_(input) {}
    // The next event (Kind::End once the input is exhausted), or false with `error` set.
    bool next(Event& event, Error& error);
    // Where the last event returned by `next` starts.
    std::size_t event_start() const { return event_start_; }

private:
    bool read_markup(Event& event, Error& error, bool& produced);
    bool read_tag(Event& event, Error& error);
    bool skip_until(std::string_view terminator, const char* what, Error& error);
    bool skip_declaration(Error& error);

    std::string_view in_;
    std::size_t pos_ = 0;
    std::size_t event_start_ = 0;
};

// Resolves "&#N;", "&#xH;", "&lt;", "&gt;", "&amp;", "&apos;" and "&quot;"; any other reference
// (and a character reference that names no character) stays as written.
std::string resolve_references(std::string_view raw);

}  // namespace nuvra::xml
