// Starts the engine and the JPEG picture kind once for the whole executable,
// as the programs do before they build the main window.
#include <gtest/gtest.h>

#include "app/common/startup.h"

namespace {

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app::StartUp(); }
    void TearDown() override { app::ShutDown(); }
};

[[maybe_unused]] ::testing::Environment* const app_environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
