// The channel configuration object (TSPMORVConfig) and MORV.ini.
//
// One instance per process, created at library load, reads the file once.
// Afterwards the list changes only when the dialog replaces it or a receive
// worker advances its channel's UpSMSSeq; both then save the whole list.
#ifndef SPMORV_CONFIG_MORV_CONFIG_H_
#define SPMORV_CONFIG_MORV_CONFIG_H_

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "config/spmorv_item.h"
#include "spmorv/host_abi.h"

namespace spmorv {

// A save that could not be written: "Unable to write to <path>", with the
// reason when the list itself cannot be stored.
class ConfigWriteError : public std::runtime_error {
 public:
  explicit ConfigWriteError(const std::string& path, const std::string& reason = "");
};

class TSPMORVConfig {
 public:
  // Binds to `ini_path` and loads it.
  TSPMORVConfig(std::string ini_path, uint8_t scramble_key);
  explicit TSPMORVConfig(std::string ini_path);
  virtual ~TSPMORVConfig() = default;

  TSPMORVConfig(const TSPMORVConfig&) = delete;
  TSPMORVConfig& operator=(const TSPMORVConfig&) = delete;

  // Replaces the list with the channel sections of the file: every section
  // whose name begins with "PipeSet" in any letter case. A missing file
  // gives an empty list. So does one that exists but cannot be read (a
  // folder, no permission), with the reason kept in LoadError(): that
  // empty list is no picture of the file, and Save refuses to write it
  // over the channels. Load and Save first remove the temporary files that
  // saves of ended processes left beside the file.
  void Load();

  // Why the last Load could not read the file ("Unable to read <path>:
  // Permission denied"); empty when it read the file or found none.
  std::string LoadError() const;

  // Writes the list as PipeSet0..PipeSetN-1 after the file's other
  // sections, which keep their bytes. Saves are serialised and all or
  // nothing: the old file stays intact when the new one cannot be written.
  // A value with a line break (it would end its key early and could write
  // keys of its own) and a value longer than a read returns are refused
  // before anything is written; the error names the channel and the key.
  // Connection strings are stored escaped where their scramble could not
  // stand (TEncrypt::EncodeConnStrValue). Refused too while LoadError()
  // is set. Throws ConfigWriteError, naming the system's reason when a
  // file operation failed.
  void Save();

  TSPMORV& List() { return list_; }
  const TSPMORV& List() const { return list_; }
  const std::string& IniPath() const { return ini_path_; }

  // The folder of the host's executable followed by "MORV.ini".
  static std::string DefaultIniPath();

 private:
  std::string ini_path_;
  uint8_t scramble_key_;
  TSPMORV list_;
  std::string load_error_;         // the system's reason; guarded by file_mutex_
  mutable std::mutex file_mutex_;  // held for a whole load or save
};

// The process-wide configuration object; null before load and after unload.
TSPMORVConfig* TheConfig();
// Installs the process-wide object (not owned here). Used by the library's
// load and unload, and by tests.
void SetTheConfig(TSPMORVConfig* config);

// Logs, as an error, why the process-wide object could not read MORV.ini
// at load, when it could not: a side that starts then starts from an
// empty list that is no picture of the file.
void LogUnreadableChannelFile(TLogMgr* log);

}  // namespace spmorv

#endif  // SPMORV_CONFIG_MORV_CONFIG_H_
