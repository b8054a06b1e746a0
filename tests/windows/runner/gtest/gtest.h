// Lets test files written for GoogleTest build with the Windows test
// host's own runner, unchanged.
#ifndef SPMORV_TESTS_WINDOWS_RUNNER_GTEST_GTEST_H_
#define SPMORV_TESTS_WINDOWS_RUNNER_GTEST_GTEST_H_

#include "mini_test.h"

#endif  // SPMORV_TESTS_WINDOWS_RUNNER_GTEST_GTEST_H_
