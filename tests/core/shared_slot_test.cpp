// A reader's snapshots of a worker's slot never wait: a slot held by its worker leaves the
// previous snapshot in use, and an unchanged identity skips the lock altogether.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "core/shared_slot.h"

namespace nuvra {
namespace {

// Holds the slot's lock on another thread until released.
class Holder {
public:
    explicit Holder(SharedSlot<std::string>& slot) {
        std::promise<void> holding;
        auto held = holding.get_future();
        thread_ = std::thread([&slot, &holding, release = release_.get_future()]() mutable {
            slot.with_lock([&](std::shared_ptr<const std::string>&) {
                holding.set_value();
                release.wait();
            });
        });
        held.wait();
    }
    ~Holder() {
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> release_;
    std::thread thread_;
};

TEST(SharedSlot, ABusySlotLeavesThePreviousSnapshotInUse) {
    SharedSlot<std::string> slot;
    CachedSnapshot<std::string> snapshot;
    EXPECT_EQ(snapshot.refresh(slot), nullptr);
    slot.publish(std::make_shared<const std::string>("first"));
    EXPECT_EQ(*snapshot.refresh(slot), "first");
    {
        Holder holder(slot);
        EXPECT_EQ(*snapshot.refresh(slot), "first");  // the worker holds the slot: no wait, no change
    }
    slot.publish(std::make_shared<const std::string>("second"));
    EXPECT_EQ(*snapshot.refresh(slot), "second");
    EXPECT_EQ(*slot.read(), "second");
}

TEST(SharedSlot, AnIdentitySnapshotReadsTheSlotOnlyForANewIdentity) {
    SharedSlot<std::string> slot;
    IdentitySnapshot<std::string> snapshot;
    slot.publish(std::make_shared<const std::string>("track 1"), 1);
    EXPECT_EQ(*snapshot.refresh(slot), "track 1");
    {
        Holder holder(slot);
        EXPECT_EQ(*snapshot.refresh(slot), "track 1");  // same identity: the lock is not even tried
    }
    slot.publish(std::make_shared<const std::string>("track 2"), 2);
    {
        Holder holder(slot);
        EXPECT_EQ(*snapshot.refresh(slot), "track 1");  // new identity, busy slot: the old one for now
    }
    EXPECT_EQ(*snapshot.refresh(slot), "track 2");
}

}  // namespace
}  // namespace nuvra
