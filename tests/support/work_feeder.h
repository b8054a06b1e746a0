// Work arriving at a steady pace while the workers run: waiting messages
// on the platform and uplinks at the gateway, on connections of the
// feeder's own, each exactly once (an insert whose answer a fault hid is
// guarded by its text). The feeder blocks like the workers while a server
// is away, and offers the same text again when it is back.
#ifndef SPMORV_TESTS_SUPPORT_WORK_FEEDER_H_
#define SPMORV_TESTS_SUPPORT_WORK_FEEDER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace spmorv::test {

class WorkFeeder {
 public:
  // Four messages and one uplink every 100 ms, on the stand-in databases
  // named by the two connection strings.
  WorkFeeder(std::string platform, std::string gateway);
  ~WorkFeeder();  // stops
  WorkFeeder(const WorkFeeder&) = delete;
  WorkFeeder& operator=(const WorkFeeder&) = delete;

  void Stop();
  // How many went in; read after Stop().
  int messages() const { return next_message_ - 1; }
  int uplinks() const { return next_uplink_ - 1; }

 private:
  void Run();
  void Feed(const std::string& connection, const std::string& sql, const std::string& prefix,
            int how_many, int* next);

  std::string platform_, gateway_;
  std::atomic<bool> stop_{false};
  int next_message_ = 1, next_uplink_ = 1;  // written by the feeder's thread only
  std::thread thread_;
};

// The first column of `sql` on a fresh connection, or -1 while the server
// does not answer.
int64_t CountOn(const std::string& connection, const std::string& sql);

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_SUPPORT_WORK_FEEDER_H_
