#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "../test_folder.h"
#include "depth/download/download.h"
#include "depth/download/internal/transfer.h"
#include "depth/sha256.h"

namespace nuvra::depth {
namespace {

namespace fs = std::filesystem;
using catalogue::ModelFile;
using testing::read_text;
using testing::TestFolder;
using testing::write_text;
using Kind = DownloadOutcome::Kind;

// The loopback model server, a child process for the whole test suite.
class ModelServer {
public:
    ModelServer(const fs::path& file, const fs::path& log) {
        int output[2];
        EXPECT_EQ(::pipe(output), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            ::close(output[0]);
            ::execl(NUVRA_TEST_PYTHON, NUVRA_TEST_PYTHON, NUVRA_MODEL_SERVER, file.c_str(), log.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(output[1]);
        std::string line;
        char c;
        while (::read(output[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(output[0]);
        port_ = line;
    }
    ~ModelServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string url(std::string_view mode) const {
        return "http://127.0.0.1:" + port_ + "/" + std::string(mode) + "/model.onnx";
    }
    bool is_up() const { return !port_.empty(); }

private:
    pid_t pid_ = -1;
    std::string port_;
};

class RecordingSink final : public DownloadProgressSink {
public:
    explicit RecordingSink(std::vector<DownloadPhase>* phases) : phases_(phases) {}
    void publish(const DownloadProgress& progress) override { phases_->push_back(progress.phase); }

private:
    std::vector<DownloadPhase>* phases_;
};

class DownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        served_ = new TestFolder;
        // A stand-in model file: it starts as an ONNX file does, the rest is arbitrary.
        std::string bytes(1'400'000, '\0');
        std::uint32_t state = 12345;
        for (char& byte : bytes) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<char>(state >> 24);
        }
        bytes[0] = '\x08';
        content_ = new std::string(bytes);
        write_text(*served_ / "model.onnx", bytes);
        digest_ = new std::string(*sha256_file_hex(*served_ / "model.onnx"));
        server_ = new ModelServer(*served_ / "model.onnx", *served_ / "requests.log");
    }
    static void TearDownTestSuite() {
        delete server_;
        delete served_;
        delete content_;
        delete digest_;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->is_up());
        fs::remove(*served_ / "requests.log");
    }

    ModelFile model(std::string_view mode) {
        url_ = server_->url(mode);
        locations_[0] = url_;
        return ModelFile{.id = "test-model", .locations = locations_, .sha256 = *digest_, .size_bytes = content_->size()};
    }
    fs::path destination() const { return folder_ / "test-model.onnx"; }
    fs::path partial() const { return folder_ / ("test-model." + digest_->substr(0, 8) + ".onnx.part"); }

    DownloadOutcome download(const ModelFile& file, std::vector<DownloadPhase>* phases = nullptr) {
        auto [sender, receiver] = make_channel<DownloadOutcome>();
        DownloadRequest request{.model = &file, .destination = destination(), .outcome = std::move(sender)};
        if (phases) request.sink = std::make_unique<RecordingSink>(phases);
        run_model_download(std::move(request));
        auto outcome = receiver.try_receive();
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(DownloadOutcome{});
    }

    // "<path> <Range>" of every request the server saw, in order.
    static std::vector<std::string> requests() {
        std::vector<std::string> lines;
        std::istringstream log(read_text(*served_ / "requests.log"));
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }

    static void wait_for_partial_size(const fs::path& file, std::uint64_t at_least) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::error_code error;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(file, error) && fs::file_size(file, error) >= at_least) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the partial download did not reach " << at_least << " bytes";
    }

    static TestFolder* served_;
    static std::string* content_;
    static std::string* digest_;
    static ModelServer* server_;
    TestFolder folder_;
    std::string url_;
    std::string_view locations_[1];
};
TestFolder* DownloadTest::served_ = nullptr;
std::string* DownloadTest::content_ = nullptr;
std::string* DownloadTest::digest_ = nullptr;
ModelServer* DownloadTest::server_ = nullptr;

TEST_F(DownloadTest, ADownloadKilledAtHalfResumesWithARangeRequest) {
    const std::uint64_t half = content_->size() / 2;
    const ModelFile stalling = model("half");
    const pid_t child = ::fork();
    if (child == 0) {
        download(stalling);
        ::_exit(0);
    }
    wait_for_partial_size(partial(), half);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(fs::file_size(partial()), half);

    std::vector<DownloadPhase> phases;
    const auto outcome = download(model("ok"), &phases);
    ASSERT_EQ(outcome.kind, Kind::Complete) << (outcome.error ? outcome.error->text : "");
    EXPECT_EQ(outcome.path, destination());
    EXPECT_EQ(read_text(destination()), *content_);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_EQ(fs::file_size(partial().string() + ".lock"), 0u);  // the lock file stays, empty
    EXPECT_EQ(requests(), (std::vector<std::string>{"/half/model.onnx bytes=0-",
                                                    "/ok/model.onnx bytes=" + std::to_string(half) + "-"}));
    EXPECT_EQ(phases.front(), DownloadPhase::Starting);
    EXPECT_EQ(phases.back(), DownloadPhase::Verifying);
}

TEST_F(DownloadTest, A206AtTheWrongOffsetEmptiesThePartialAndRetriesFromZero) {
    write_text(partial(), content_->substr(0, 1000));
    const auto outcome = download(model("wrongoffset"));
    ASSERT_EQ(outcome.kind, Kind::Complete) << (outcome.error ? outcome.error->text : "");
    EXPECT_EQ(read_text(destination()), *content_);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/wrongoffset/model.onnx bytes=1000-",
                                                    "/wrongoffset/model.onnx bytes=0-"}));
}

TEST_F(DownloadTest, ABodyThatIsNotAModelIsRefusedAndNothingIsWritten) {
    const ModelFile html = model("html");
    auto partial_file = download::open_partial_download(partial());
    ASSERT_TRUE(partial_file);
    std::optional<std::uint64_t> expected = html.size_bytes;
    download::HttpClient client;
    const auto attempt = download::http_range_transfer(client, html, url_, *partial_file, expected,
                                                       DownloadControl{}, [](auto, auto) {});
    ASSERT_FALSE(attempt);
    EXPECT_EQ(attempt.error().text, "downloaded file from " + url_ + " is not an ONNX model");
    EXPECT_EQ(fs::file_size(partial()), 0u);

    // Three attempts in a row without a byte end the download; the page's length was announced.
    const auto outcome = download(html);
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.error->text, "incomplete download from " + url_ + ": got 0/34 bytes");
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_EQ(requests().size(), 4u);
}

TEST_F(DownloadTest, ADigestMismatchDeletesThePartial) {
    const auto outcome = download(model("corrupt"));
    ASSERT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.error->kind, DepthErrorKind::ChecksumMismatch);
    EXPECT_EQ(outcome.error->text, "downloaded model from " + url_ + " failed checksum verification");
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(DownloadTest, ASecondProcessWaitsAndEndsCompleteWithoutItsOwnRequest) {
    const ModelFile slow = model("slow");
    const pid_t first = ::fork();
    if (first == 0) ::_exit(download(slow).kind == Kind::Complete ? 0 : 1);
    wait_for_partial_size(partial(), 1);

    std::vector<DownloadPhase> phases;
    const auto outcome = download(model("ok"), &phases);
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(outcome.kind, Kind::Complete) << (outcome.error ? outcome.error->text : "");
    EXPECT_EQ(read_text(destination()), *content_);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/slow/model.onnx bytes=0-"}));
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(), DownloadPhase::WaitingForOtherInstance);
    EXPECT_EQ(phases.back(), DownloadPhase::Verifying);
}

TEST_F(DownloadTest, AModelWithoutAnAddressFailsAtOnceWithoutRetrying) {
    ModelFile test_row = model("ok");
    test_row.locations = {};
    // A catalogue row whose file is not published fails the same way.
    const ModelFile* unpublished = catalogue::find_model_by_id("da-v2-base-fp16");
    ASSERT_NE(unpublished, nullptr);
    for (const ModelFile* file : {static_cast<const ModelFile*>(&test_row), unpublished}) {
        SCOPED_TRACE(file->id);
        std::vector<DownloadPhase> phases;
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = download(*file, &phases);
        ASSERT_EQ(outcome.kind, Kind::Failed);
        EXPECT_EQ(outcome.error->text, fmt::format("no download address is known for {}", file->id));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_EQ(std::count(phases.begin(), phases.end(), DownloadPhase::Retrying), 0);
        EXPECT_TRUE(requests().empty());
        EXPECT_FALSE(fs::exists(destination()));
    }
}

TEST_F(DownloadTest, ACompletePartialIsVerifiedWithoutARequest) {
    write_text(partial(), *content_);
    write_text(folder_ / "test-model.0badf00d.onnx.part", "older revision");
    write_text(folder_ / "test-model.0badf00d.onnx.part.lock", "");
    const auto outcome = download(model("ok"));
    ASSERT_EQ(outcome.kind, Kind::Complete);
    EXPECT_TRUE(requests().empty());
    EXPECT_FALSE(fs::exists(folder_ / "test-model.0badf00d.onnx.part"));
    EXPECT_FALSE(fs::exists(folder_ / "test-model.0badf00d.onnx.part.lock"));
}

TEST(DownloadHeadersTest, ContentRangeAndLength) {
    using download::parse_content_range;
    EXPECT_EQ(parse_content_range("bytes 0-99/100")->total, 100u);
    EXPECT_EQ(parse_content_range("bytes 400-999/1000")->first, 400u);
    EXPECT_EQ(parse_content_range(" bytes  +500-999/*")->first, 500u);
    EXPECT_FALSE(parse_content_range("bytes 500-999/*")->total);
    for (const char* unusable : {"bytes */1000", "items 500-999/1000", "bytes 500-999", "bytes 5-9/", "bytes 5-9/+",
                                 "bytes 5-9/-", "Bytes 5-9/10", "bytes x-9/10", "bytes 5-9/1\x01"})
        EXPECT_FALSE(parse_content_range(unusable)) << unusable;
    EXPECT_EQ(download::parse_content_length("+1000"), 1000u);
    for (const char* ignored : {"1e3", "-1", "", "1 000", "18446744073709551616"})
        EXPECT_FALSE(download::parse_content_length(ignored)) << ignored;
}

TEST(DownloadHeadersTest, OnlyHttpsOrLoopbackLocationsAreFetched) {
    EXPECT_TRUE(download::is_fetchable_location("https://models.example.org/abc/model.onnx"));
    EXPECT_TRUE(download::is_fetchable_location("http://127.0.0.1:8080/m.onnx"));
    EXPECT_TRUE(download::is_fetchable_location("http://localhost/m.onnx"));
    EXPECT_TRUE(download::is_fetchable_location("http://[::1]:9/m.onnx"));
    EXPECT_FALSE(download::is_fetchable_location("http://models.example.org/m.onnx"));
    EXPECT_FALSE(download::is_fetchable_location("ftp://127.0.0.1/m.onnx"));
    EXPECT_FALSE(download::is_fetchable_location("file:///etc/passwd"));
    EXPECT_FALSE(download::is_fetchable_location(""));
}

TEST(DownloadHeadersTest, SizesInKilobytesMegabytesAndGigabytes) {
    EXPECT_EQ(format_download_size(1048575), "1023 KB");
    EXPECT_EQ(format_download_size(1048576), "1.0 MB");
    EXPECT_EQ(format_download_size(1073741824), "1.00 GB");
}

}  // namespace
}  // namespace nuvra::depth
