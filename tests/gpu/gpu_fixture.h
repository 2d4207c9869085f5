// One device on the CPU Vulkan device for a whole test program, and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "gpu/commands.h"
#include "gpu/device.h"
#include "logging/logging.h"

namespace nuvra::gpu::test {

// The value of a result that the test expects to succeed (an empty handle otherwise).
template <class T>
T value(Result<T> result) {
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? std::move(*result) : T();
}

class GpuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        log::init_logging();  // GPU errors nobody catches show on standard error
        auto instance = Instance::create();
        ASSERT_TRUE(instance) << instance.error().message;
        for (const Adapter& adapter : instance->adapters()) {
            if (adapter.info().kind != AdapterKind::Cpu) continue;
            auto device = adapter.request_device();
            ASSERT_TRUE(device) << device.error().message;
            instance_ = new Instance(std::move(*instance));
            device_ = new Device(std::move(*device));
            return;
        }
        FAIL() << "no CPU Vulkan device: is mesa-vulkan-drivers installed?";
    }
    static void TearDownTestSuite() {
        delete device_;
        delete instance_;
        device_ = nullptr;
        instance_ = nullptr;
    }

    Device& device() { return *device_; }

    // Submits the encoder's work and waits for it.
    void run(CommandEncoder& encoder) {
        auto commands = encoder.finish();
        ASSERT_TRUE(commands) << commands.error().message;
        const SubmissionIndex index = device().queue().submit(std::move(*commands));
        ASSERT_TRUE(device().queue().wait(index, std::chrono::seconds(20)));
    }

    template <class T>
    static std::vector<T> read(const Buffer& buffer) {
        std::vector<T> values(buffer.size() / sizeof(T));
        std::memcpy(values.data(), buffer.mapped().data(), values.size() * sizeof(T));
        return values;
    }

    static inline Instance* instance_ = nullptr;
    static inline Device* device_ = nullptr;
};

}  // namespace nuvra::gpu::test
