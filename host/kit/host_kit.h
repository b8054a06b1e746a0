// A stand-in host: the records the platform builds for the plug-in,
// made from plain values and fully working (locked entry list, file lock,
// log entries that the host frees after taking them, advertisement list).
#ifndef SPMORV_HOST_KIT_HOST_KIT_H_
#define SPMORV_HOST_KIT_HOST_KIT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spmorv/host_abi.h"

namespace spmorv::kit {

struct Advert {
  std::u16string text;
  std::string end_date;  // yyyy-mm-dd, empty for none
};

struct HostOptions {
  std::string user_name = "admin";        // GBK
  std::string platform_connection;        // ODBC connection string
  std::string base_package_flag;          // "1": pkg_sms_up_base
  bool service_running = false;

  // Service log. An empty log_dir leaves the log without a file (screen
  // entries only) until OpenLogFile() is called with a folder.
  std::string log_dir;
  bool rename_on_roll = true;
  bool daily = true;
  int32_t max_lines = 100000;

  // Message rules.
  int32_t split_len = 70;
  bool exact_cut = false;
  std::string mobile_prefixes = "134,135,136,137,138,139,147,150,151,152,157,158,159,178,182,183,184,187,188,198";
  std::string unicom_prefixes = "130,131,132,145,155,156,166,175,176,185,186";
  std::string telecom_prefixes = "133,149,153,173,177,180,181,189,199,1700";
  bool page_numbering = false;
  std::u16string page_number_format;
  std::vector<Advert> adverts;
};

// A screen entry the host took off the log's list.
struct ScreenEntry {
  int32_t color = 0;
  std::string content;  // GBK
};

class HostKit {
 public:
  explicit HostKit(const HostOptions& options);
  ~HostKit();
  HostKit(const HostKit&) = delete;
  HostKit& operator=(const HostKit&) = delete;

  THostContext* Context();
  TLogMgr* Log();
  TLogFile* LogFile();
  TMessageRules* MessageRules();

  // Opens the first log file, as the host does after setting up the
  // writer; uses options.log_dir unless `dir` is given.
  void OpenLogFile(const std::string& dir = "");

  // Hands the library's log lines to `handle` (the write end of the host's
  // own log writer) in place of a file, and turns the writer's roll-over
  // off: the host rolls its files itself. Returns the handle it replaces;
  // 0 detaches the library again (its lines are then dropped).
  int32_t RouteLogLines(int32_t handle);
  // Sets the writer's line count back to 0, so that it never overflows
  // while the library's roll-over is off.
  void ResetLogLineCount();

  // Takes every waiting entry off the list (and frees it), oldest first.
  std::vector<ScreenEntry> DrainScreen();

  void SetServiceRunning(bool running);
  void SetBasePackageFlag(const std::string& flag);
  // The host's own open ODBC connection handle for the version check.
  void SetOdbcConnection(void* hdbc);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The host function table the kit gives its objects.
const THostFunctions* KitFunctions();

}  // namespace spmorv::kit

#endif  // SPMORV_HOST_KIT_HOST_KIT_H_
