// Crash safety of the library's files: processes killed with SIGKILL in
// the middle of MORV.ini saves and of service log writes across
// roll-overs.
#ifndef SPMORV_TESTS_SOAK_FILE_CRASH_H_
#define SPMORV_TESTS_SOAK_FILE_CRASH_H_

#include <string>

namespace spmorv::soak {

struct FileCrashResult {
  int ini_rounds = 0;
  int ini_old = 0, ini_new = 0;  // what the file loaded as after a kill
  int ini_other = 0;             // anything else: a fault
  int ini_leftovers = 0;         // files other than MORV.ini left in the folder
  int log_rounds = 0;
  long log_lines_written = 0;    // lines whose write had returned before the kill
  long log_lines_lost = 0;       // of those, missing from every file: a fault
  long log_roll_overs = 0;       // files written across all rounds, minus one a round
  bool ok() const { return ini_other == 0 && log_lines_lost == 0; }
};

// `rounds` kills of a saving process and `rounds` kills of a logging
// process, in folders under `work_dir`.
FileCrashResult RunFileCrash(const std::string& work_dir, int rounds, unsigned seed);

}  // namespace spmorv::soak

#endif  // SPMORV_TESTS_SOAK_FILE_CRASH_H_
