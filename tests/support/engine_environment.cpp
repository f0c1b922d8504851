// Starts the picture engine once before the first test of an executable and
// shuts it down after the last, in the same order as the programs do.
#include <gtest/gtest.h>

#include "engine/startup.h"

namespace {

class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { picture::InitializeEngine(); }
    void TearDown() override { picture::FinalizeEngine(); }
};

[[maybe_unused]] ::testing::Environment* const engine_environment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace
