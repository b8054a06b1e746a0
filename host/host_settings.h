// morvhost's settings: every field of the host context and of the host's
// message rules, and how morvhost itself runs. One set of names serves the
// command line (--name VALUE, --name=VALUE, a bare --name for yes) and the
// settings file (name = VALUE lines); the command line wins.
#ifndef SPMORV_HOST_HOST_SETTINGS_H_
#define SPMORV_HOST_HOST_SETTINGS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "host_run.h"
#include "kit/host_kit.h"

namespace spmorv::host {

struct HostSettings {
  std::string lib;   // empty: libSPMORV.so beside morvhost
  std::string home;  // folder of MORV.ini; empty: morvhost's folder
  kit::HostOptions host;
  RunOptions run;

  HostSettings();  // morvhost's defaults
};

// Where a value came from, for the error message: an option, or a line of
// the settings file.
struct SettingSource {
  std::string file;  // empty: the command line
  int line = 0;
  std::size_t value_column = 0;  // in the file's line, from 1
};

// The result of reading the command line.
struct CommandLine {
  HostSettings settings;
  std::string command;             // version, pipes, config, run, settings, channels
  std::vector<std::string> words;  // what follows the command (channels' arguments)
  std::string settings_file;       // the --settings file read; empty: none
  bool help = false;
  bool version = false;            // --version
};

// Reads argv: first the --settings file when one is named, then every
// option in order. False with one line naming the option, or the file and
// line, in *error.
bool ParseCommandLine(int argc, char** argv, CommandLine* out, std::string* error);

// Reads a settings file into *settings. Exposed for the command line.
bool ReadSettingsFile(const std::string& path, HostSettings* settings, std::string* error);

// The settings in force as a settings file, passwords masked.
std::string FormatSettings(const HostSettings& settings);

// The settings part of --help: every name with its default and meaning.
std::string SettingsHelp();

}  // namespace spmorv::host

#endif  // SPMORV_HOST_HOST_SETTINGS_H_
