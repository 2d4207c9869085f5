// Information events of the still-picture code are switched on for the whole test program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "logging/logging.h"

namespace {

class ImageLogging : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("NUVRA_LOG", "warn,nuvra::input=info", 1);
        nuvra::log::init_logging();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ImageLogging);

}  // namespace
