// The soak's silent faults: the server hung (its processes stopped), its
// port black-holed, and the server restarted behind a black hole. They
// announce nothing; the soak measures how long the workers take to say so
// in the host's log (time to notice) and to move again once the fault has
// ended (time to recover).
#ifndef SPMORV_TESTS_SOAK_SILENT_FAULTS_H_
#define SPMORV_TESTS_SOAK_SILENT_FAULTS_H_

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace spmorv::soak {

// The read-only kinds make one database refuse every write (read-only for
// new sessions, its sessions ended); they are lifted without ending the
// sessions again, as a server made writable again does.
enum class SilentKind { kHung, kBlackHole, kRestartBehindDrop, kReadOnlyPlatform, kReadOnlyGateway };
// hung, black_hole, restart_behind_drop, read_only_platform, read_only_gateway
const char* SilentKindName(SilentKind kind);

using SteadyTime = std::chrono::steady_clock::time_point;

// The first error line of each worker after a moment, read from the
// host's output (UTF-8 lines) as it grows.
class NoticeWatch {
 public:
  explicit NoticeWatch(std::vector<std::string> tags) : tags_(std::move(tags)) {}
  void Begin(SteadyTime start);
  // Feeds what the host printed since the last look, seen at `now`.
  void Feed(const std::string& text, SteadyTime now);
  // Milliseconds from the start to each worker's first error line.
  const std::map<std::string, double>& Noticed() const { return noticed_; }
  const std::vector<std::string>& Tags() const { return tags_; }

 private:
  std::vector<std::string> tags_;
  SteadyTime start_{};
  std::string partial_;  // a line not yet ended
  std::map<std::string, double> noticed_;
};

// Times of one kind of fault, in milliseconds.
struct SilentStats {
  int faults = 0;
  int workers_expected = 0, workers_noticed = 0;
  std::vector<double> notice_ms;   // one per worker that noticed
  std::vector<double> recover_ms;  // one per fault that recovered
  int not_recovered = 0;
};

double Median(std::vector<double> values);  // 0 for none
double Worst(const std::vector<double>& values);

}  // namespace spmorv::soak

#endif  // SPMORV_TESTS_SOAK_SILENT_FAULTS_H_
