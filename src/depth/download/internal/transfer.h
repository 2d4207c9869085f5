// The pieces of one model download, for download.cpp and the tests: the partial file and one
// ranged HTTP attempt. Runs on the download thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/fd.h"
#include "depth/download/download.h"
#include "depth/sha256.h"

namespace nuvra::depth::download {

// The open partial file of one run: bytes 0..offset are on disk and in the digest.
struct PartialDownload {
    std::filesystem::path path;
    Sha256 digest;
    UniqueFd fd;  // open for writing, positioned at offset
    std::uint64_t offset = 0;
};

// "<destination stem>.<sha8>.onnx.part" beside the destination.
std::filesystem::path partial_path(const std::filesystem::path& destination, const catalogue::ModelFile& model);

// Opens the partial, hashing what is there (an unreadable one is deleted and started afresh) and
// cutting off anything past the hashed bytes. Errors: Io "create", "truncate", "seek".
DepthResult<PartialDownload> open_partial_download(const std::filesystem::path& partial);
// Empties the partial. Errors: Io "truncate", "seek".
DepthResult<void> reset_partial_download(PartialDownload& partial);
// Deletes partials (and their lock files) of other revisions of `id` in `folder`.
void prepare_partial_download(const std::filesystem::path& folder, std::string_view id,
                              const std::filesystem::path& partial);
// Deletes a file, logging any failure but "not found".
void remove_partial_file(const std::filesystem::path& path);

// Checks the partial and renames it over the destination. Errors: Io "sync"/"rename",
// IncompleteDownload (the partial is deleted), ChecksumMismatch (the partial is deleted).
DepthResult<std::filesystem::path> finish_model_download(const catalogue::ModelFile& model, std::string_view url,
                                                         PartialDownload& partial,
                                                         const std::filesystem::path& destination,
                                                         std::optional<std::uint64_t> expected,
                                                         std::uint64_t resumed_from);

// An HTTP client for the attempts of one run (its connections are kept between attempts).
class HttpClient {
public:
    HttpClient();
    HttpClient(HttpClient&&) noexcept;
    ~HttpClient();
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;  // CURL*
};

enum class TransferResult : std::uint8_t { Complete, Retry, Paused };

// Called with (bytes present, expected total) at most every 100 ms, at the body's end and at a pause.
using ChunkReport = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// One attempt: GET `url` with "Range: bytes=<offset>-", judge whether the server continued at the
// offset, and append the body to the partial. May empty the partial and replace `expected`.
DepthResult<TransferResult> http_range_transfer(HttpClient& client, const catalogue::ModelFile& model,
                                                std::string_view url, PartialDownload& partial,
                                                std::optional<std::uint64_t>& expected,
                                                const DownloadControl& control, const ChunkReport& on_chunk);

// The first byte position and the total (none for "*") of a Content-Range value; none when unusable.
struct ContentRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);
// A Content-Length made only of decimal digits (one leading "+" allowed) that fits 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Whether a location may be fetched: https anywhere, http only from a loopback address.
bool is_fetchable_location(std::string_view url);

}  // namespace nuvra::depth::download
