// The subtitle bridge: when one demultiplexer reads a disc title for the video, the packets of
// the selected subtitle stream reach the subtitle reader through this bounded queue instead of a
// second reading of the disc. The producer never blocks (a full queue drops packets); the
// consumer waits at most 50 ms a take. Shared by reference counting; every operation takes one
// lock briefly. Log target nuvra::subtitle::bridge.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace nuvra::subtitle::bridge {

inline constexpr std::uint64_t kQueueLimitBytes = 4u << 20;

struct BridgePacket {
    std::optional<std::int64_t> pts;  // 100 ns ticks on the title's time line
    std::shared_ptr<const std::vector<std::uint8_t>> payload;
    std::int64_t duration = 0;        // 100 ns ticks, 0 when unknown
    std::uint16_t pid = 0;
};

struct BridgeStatus {
    std::uint64_t packets = 0, queued_bytes = 0, generation = 0, dropped_bytes = 0, lookbehind_bytes = 0;
    bool end_of_stream = false;
};

struct TakenPacket {
    BridgePacket packet;
    std::uint64_t generation = 0;
};
struct BridgeEnd {};
struct BridgeStopped {};
struct BridgePending {};
using TakeResult = std::variant<TakenPacket, BridgeEnd, BridgeStopped, BridgePending>;

class SubtitleBridge {
public:
    // Producer side: queues the packet unless the bridge is closed or 4 MiB are queued already.
    void push(BridgePacket packet);
    // Drops every queued packet and starts a new generation.
    void clear();
    void mark_end();
    // Shuts the bridge for good: pushes are ignored and takes report Stopped.
    void close();
    bool closed() const;
    BridgeStatus status() const;
    void set_lookbehind_bytes(std::uint64_t bytes);
    // Consumer side: the next packet, the end once, Stopped when closed, or Pending after `wait`.
    TakeResult take(std::chrono::milliseconds wait = std::chrono::milliseconds(50));

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<BridgePacket> queue_;
    std::uint64_t queued_bytes_ = 0, generation_ = 0, dropped_bytes_ = 0, lookbehind_bytes_ = 0;
    bool end_of_stream_ = false, end_reported_ = false, closed_ = false, full_warned_ = false;
};

// The PID of the selected bridge track (0: none): written by the reader, read by the producer.
using SelectionCell = std::shared_ptr<std::atomic<std::uint32_t>>;

}  // namespace nuvra::subtitle::bridge
