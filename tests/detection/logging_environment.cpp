// Switches on information events of nuvra::detection for the whole test program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "logging/logging.h"

namespace {

class DetectionLogging : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("NUVRA_LOG", "warn,nuvra::detection=info", 1);
        nuvra::log::init_logging();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new DetectionLogging);

}  // namespace
