#include "depth/download/internal/transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>

#include "core/ascii.h"
#include "logging/logging.h"

namespace nuvra::depth::download {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using catalogue::ModelFile;

constexpr const char* kLog = "nuvra::depth::download";
constexpr long kConnectTimeoutS = 15;
constexpr auto kHeaderTimeout = std::chrono::seconds(30);
constexpr auto kBodyTimeout = std::chrono::seconds(300);
constexpr auto kReportEvery = std::chrono::milliseconds(100);
constexpr std::size_t kBlockBytes = 65536;

bool is_visible_ascii(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 32 || byte > 126)) return false;
    }
    return true;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// What one attempt learned, filled by curl's callbacks.
struct Attempt {
    const ModelFile* model = nullptr;
    std::string_view url;
    PartialDownload* partial = nullptr;
    std::optional<std::uint64_t>* expected = nullptr;
    const DownloadControl* control = nullptr;
    const ChunkReport* on_chunk = nullptr;
    CURL* curl = nullptr;

    std::map<std::string, std::string> headers;  // of the last response, names in lower case
    bool is_judged = false;                       // the status has been looked at
    std::uint64_t start = 0;                      // the offset when the body began
    Clock::time_point began = Clock::now();
    Clock::time_point body_began{};
    Clock::time_point last_report{};
    // Set when a callback ended the transfer on purpose.
    std::optional<DepthResult<TransferResult>> ended;
    std::string timeout;  // the reason when a time limit ended it
};

std::optional<std::string> header(const Attempt& attempt, const char* name) {
    const auto found = attempt.headers.find(name);
    if (found == attempt.headers.end()) return std::nullopt;
    return found->second;
}

// Looks at the status once, before the first body byte (or at the end of an empty body).
// Returns false when the attempt ends here (attempt.ended says how).
bool judge_status(Attempt& attempt) {
    attempt.is_judged = true;
    long status = 0;
    curl_easy_getinfo(attempt.curl, CURLINFO_RESPONSE_CODE, &status);
    PartialDownload& partial = *attempt.partial;
    const auto reset = [&]() -> bool {
        if (auto reset_result = reset_partial_download(partial); !reset_result) {
            attempt.ended = std::unexpected(reset_result.error());
            return false;
        }
        return true;
    };
    if (status == 200) {
        if (partial.offset > 0) {
            NUVRA_LOG_WARN_F(kLog, ({{"model", attempt.model->id}}), "server ignored the range request; starting over");
            if (!reset()) return false;
        }
        if (const auto length = header(attempt, "content-length"); length && is_visible_ascii(*length))
            if (const auto value = parse_content_length(*length)) *attempt.expected = *value;
    } else if (status == 206) {
        const auto value = header(attempt, "content-range");
        const auto range = value ? parse_content_range(*value) : std::nullopt;
        if (!range) {
            NUVRA_LOG_WARN_F(kLog, ({{"model", attempt.model->id}}), "206 without a usable content-range; starting over");
            attempt.ended = reset() ? DepthResult<TransferResult>(TransferResult::Retry) : *attempt.ended;
            return false;
        }
        if (range->first != partial.offset) {
            NUVRA_LOG_WARN_F(kLog, ({{"model", attempt.model->id}, {"want", partial.offset}, {"got", range->first}}),
                             "server resumed at the wrong offset; starting over");
            attempt.ended = reset() ? DepthResult<TransferResult>(TransferResult::Retry) : *attempt.ended;
            return false;
        }
        if (range->total) *attempt.expected = *range->total;
    } else if (status == 416) {
        attempt.ended = TransferResult::Complete;
        return false;
    } else {
        attempt.ended = std::unexpected(DepthError::http_status(status, attempt.url));
        return false;
    }
    attempt.start = partial.offset;
    attempt.body_began = attempt.last_report = Clock::now();
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& attempt = *static_cast<Attempt*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        attempt.headers.clear();  // a new response (after a redirect or an interim answer)
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        attempt.headers[ascii::to_lower(line.substr(0, colon))] = std::string(ascii::trim(line.substr(colon + 1)));
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& attempt = *static_cast<Attempt*>(user);
    const std::size_t length = size * count;
    if (!attempt.is_judged && !judge_status(attempt)) return CURL_WRITEFUNC_ERROR;
    PartialDownload& partial = *attempt.partial;
    if (length == 0) return 0;
    if (attempt.start == 0 && partial.offset == 0 && static_cast<unsigned char>(data[0]) != 0x08) {
        // An ONNX model is a protobuf message whose first field is field 1 as a varint.
        attempt.ended = std::unexpected(DepthError::not_onnx(attempt.url));
        return CURL_WRITEFUNC_ERROR;
    }
    if (auto written = write_all(partial.fd.get(), std::string_view(data, length)); !written) {
        attempt.ended = std::unexpected(DepthError::io("write", partial.path, written.error().text()));
        return CURL_WRITEFUNC_ERROR;
    }
    partial.digest.update({reinterpret_cast<const std::uint8_t*>(data), length});
    partial.offset += length;
    if (attempt.control->pause.load()) {
        (*attempt.on_chunk)(partial.offset, *attempt.expected);
        attempt.ended = TransferResult::Paused;
        return CURL_WRITEFUNC_ERROR;
    }
    if (attempt.control->restart.load()) {
        attempt.ended = TransferResult::Retry;
        return CURL_WRITEFUNC_ERROR;
    }
    const auto now = Clock::now();
    if (now - attempt.last_report >= kReportEvery) {
        (*attempt.on_chunk)(partial.offset, *attempt.expected);
        attempt.last_report = now;
    }
    return length;
}

// Time limits curl has no option for: 30 s until the response's headers, 300 s for the body.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& attempt = *static_cast<Attempt*>(user);
    const auto now = Clock::now();
    if (!attempt.is_judged && attempt.headers.empty() && now - attempt.began > kHeaderTimeout) {
        attempt.timeout = "no response within 30 s";
        return 1;
    }
    if (attempt.is_judged && now - attempt.body_began > kBodyTimeout) {
        attempt.timeout = "the body did not arrive within 300 s";
        return 1;
    }
    return 0;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    return host.starts_with("127.");
}

}  // namespace

fs::path partial_path(const fs::path& destination, const ModelFile& model) {
    fs::path partial = destination;
    partial.replace_extension(std::string(model.sha256.substr(0, 8)) + ".onnx.part");
    return partial;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
    if (!is_visible_ascii(value)) return std::nullopt;
    value = ascii::trim(value);
    if (!value.starts_with("bytes")) return std::nullopt;
    value = ascii::trim(value.substr(5));
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view range = value.substr(0, slash);
    const std::string_view total = ascii::trim(value.substr(slash + 1));
    const auto dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = parse_decimal(ascii::trim(range.substr(0, dash)));
    if (!first) return std::nullopt;
    if (total == "*") return ContentRange{*first, std::nullopt};
    const auto known = parse_decimal(total);
    if (!known) return std::nullopt;
    return ContentRange{*first, *known};
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (!is_visible_ascii(value)) return std::nullopt;
    return parse_decimal(value);
}

bool is_fetchable_location(std::string_view url) {
    CURLU* parsed = curl_url();
    const std::string text(url);
    bool is_fetchable = false;
    if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            const std::string_view s(scheme);
            is_fetchable = s == "https" || (s == "http" && is_loopback_host(host));
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return is_fetchable;
}

HttpClient::HttpClient() : handle_(curl_easy_init()) {}
HttpClient::HttpClient(HttpClient&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
HttpClient::~HttpClient() {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

DepthResult<TransferResult> http_range_transfer(HttpClient& client, const ModelFile& model, std::string_view url,
                                                PartialDownload& partial, std::optional<std::uint64_t>& expected,
                                                const DownloadControl& control, const ChunkReport& on_chunk) {
    CURL* curl = static_cast<CURL*>(client.handle());
    if (!curl) return std::unexpected(DepthError::http(url, "the HTTP client could not be made"));
    if (!is_fetchable_location(url))
        return std::unexpected(DepthError::http(url, "only https locations are fetched"));
    Attempt attempt{.model = &model, .url = url, .partial = &partial, .expected = &expected, .control = &control,
                    .on_chunk = &on_chunk, .curl = curl};
    const std::string text(url);
    const bool is_plain_http = text.starts_with("http:");
    const std::string range = std::to_string(partial.offset) + "-";
    std::array<char, CURL_ERROR_SIZE> error_text{};
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, text.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, is_plain_http ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, is_plain_http ? "http,https" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockBytes));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &attempt);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &attempt);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &attempt);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(curl);
    if (attempt.ended) return *attempt.ended;
    if (code == CURLE_OK) {
        if (!attempt.is_judged && !judge_status(attempt)) return *attempt.ended;
        on_chunk(partial.offset, expected);
        return expected && partial.offset < *expected ? TransferResult::Retry : TransferResult::Complete;
    }
    const std::string reason = !attempt.timeout.empty() ? attempt.timeout
                               : error_text[0] != '\0'  ? std::string(error_text.data())
                                                        : std::string(curl_easy_strerror(code));
    if (attempt.is_judged) return std::unexpected(DepthError::read_body(reason));
    return std::unexpected(DepthError::http(url, reason));
}

}  // namespace nuvra::depth::download
