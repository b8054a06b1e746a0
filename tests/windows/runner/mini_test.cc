/*
 * Registrars built during static initialization append each test to one registry, and main then
 * runs those whose name contains the first command-line argument. Every test gets a fresh fixture.
 * Its failed or skipping checks mark the shared g_current, which the runner resets before the test
 * and reads once the fixture has been destroyed. The process exits with 0 only when no test
 * failed.
 */
#include "mini_test.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace mini_test {
namespace {

struct TestEntry {
  std::string name;  // Suite.Name
  Factory factory;
};

// A function-local static is built on first use, so registrars in any source file can add to it
// whatever the order of static initialization.
std::vector<TestEntry>& Registry() {
  static std::vector<TestEntry> tests;
  return tests;
}

struct Outcome {
  bool failed = false;
  bool skipped = false;
};
Outcome g_current;

}  // namespace

Registrar::Registrar(const char* suite, const char* name, Factory factory) {
  Registry().push_back({std::string(suite) + "." + name, factory});
}

Reporter::Reporter(const char* file, int line, std::string what, bool skip)
    : file_(file), line_(line), what_(std::move(what)), skip_(skip) {}

// The report is made on destruction because text streamed in with << is complete only when the
// temporary dies.
Reporter::~Reporter() {
  const std::string message = message_.str();
  if (skip_) {
    g_current.skipped = true;
    std::printf("%s:%d: Skipped%s%s\n", file_, line_, message.empty() ? "" : ": ",
                message.c_str());
    return;
  }
  g_current.failed = true;
  std::printf("%s:%d: Failure\n  %s\n", file_, line_, what_.c_str());
  if (!message.empty()) std::printf("  %s\n", message.c_str());
  std::fflush(stdout);
}

int RunAllTests(const char* filter) {
  int passed = 0, failed = 0, skipped = 0;
  std::vector<std::string> failures;
  for (const TestEntry& t : Registry()) {
    if (filter != nullptr && t.name.find(filter) == std::string::npos) continue;
    std::printf("[ RUN      ] %s\n", t.name.c_str());
    std::fflush(stdout);
    g_current = Outcome{};
    try {
      std::unique_ptr<::testing::Test> test(t.factory());
      test->SetUp();
      // A fatal check in SetUp returns from SetUp alone, so these flags keep the body from
      // running; TearDown still follows.
      if (!g_current.failed && !g_current.skipped) test->TestBody();
      test->TearDown();
    } catch (const std::exception& e) {
      std::printf("  uncaught exception: %s\n", e.what());
      g_current.failed = true;
    } catch (...) {
      std::printf("  uncaught exception of an unknown type\n");
      g_current.failed = true;
    }
    // A test that both failed and skipped counts as failed.
    if (g_current.failed) {
      ++failed;
      failures.push_back(t.name);
      std::printf("[  FAILED  ] %s\n", t.name.c_str());
    } else if (g_current.skipped) {
      ++skipped;
      std::printf("[  SKIPPED ] %s\n", t.name.c_str());
    } else {
      ++passed;
      std::printf("[       OK ] %s\n", t.name.c_str());
    }
    std::fflush(stdout);
  }
  for (const std::string& name : failures) std::printf("FAILED: %s\n", name.c_str());
  if (skipped > 0) {
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
  } else {
    std::printf("%d passed, %d failed\n", passed, failed);
  }
  std::fflush(stdout);
  return failed;
}

}  // namespace mini_test

int main(int argc, char** argv) {
  return mini_test::RunAllTests(argc > 1 ? argv[1] : nullptr) == 0 ? 0 : 1;
}
