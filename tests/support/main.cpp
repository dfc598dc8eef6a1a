// Test entry: every suite runs the CPU backend in deferred mode, so that a
// result read on the host without a wait fails here as it would on a GPU.
#include <gtest/gtest.h>

#include "zorvRuntime.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    zorv::rt::cpu::setExecutionMode(zorv::rt::cpu::ExecutionMode::Deferred);
    return RUN_ALL_TESTS();
}
