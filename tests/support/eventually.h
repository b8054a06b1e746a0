// Waiting in real time for what the threads or processes of a test do
// meanwhile: a condition polled until it holds or a bound has passed.
#ifndef SPMORV_TESTS_SUPPORT_EVENTUALLY_H_
#define SPMORV_TESTS_SUPPORT_EVENTUALLY_H_

#include <chrono>
#include <functional>
#include <thread>

namespace spmorv::test {

// Polls `done` every 20 ms until it holds or `seconds` have passed; whether
// it held at last.
inline bool Eventually(const std::function<bool()>& done, double seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The real seconds since `t`.
inline double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_EVENTUALLY_H_
