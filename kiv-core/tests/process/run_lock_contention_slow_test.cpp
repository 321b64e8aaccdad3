// Sixteen processes started at once, fifty runs each, on one Binding folder.

#include <gtest/gtest.h>

#include "kiv-core/tests/process/helper_processes.h"
#include "kiv-core/tests/temp_folder.h"

namespace kiv {
namespace {

TEST(RunLockContention, SixteenProcessesFiftyRunsEach) {
    testing::TempFolder temp(testing::memory_temp_base());
    testing::check_contending_runs(temp / "target with spaces/run/Zürich/default", 16, 50, 5);
}

}  // namespace
}  // namespace kiv
