/*
 * One table of settings drives reading, printing and help. ParseCommandLine looks for a settings
 * file first, runs its lines through ReadSettingsInto, then walks the options. Both routes look a
 * name up with FindSetting and hand the text to one Applier, which checks that it fits GBK before
 * the row's setter parses it into HostSettings. The order matters: later values overwrite earlier
 * ones, and an advert's end date attaches to the advert added last. FormatSettings and
 * SettingsHelp walk the same table, so a new row shows up in parsing and help without further
 * code.
 */
#include "host_settings.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string_view>

#include "config/odbc_connection_fields.h"
#include "host_text.h"
#include "platform/text_encoding.h"

namespace spmorv::host {
namespace {

// Texts of the settings are UTF-8; the host's records hold GBK or UTF-16.
std::u16string ToWide(const std::string& utf8) { return GbkToUtf16(Utf8ToGbk(utf8)); }
// Passes through GBK like ToWide, so a character outside GBK would not survive either direction.
// Applier::Apply refuses such text before a setter converts it.
std::string FromWide(const std::u16string& text) { return GbkToUtf8(Utf16ToGbk(text)); }

// The match is exact and case-sensitive, so "Yes" is refused. *out stays untouched on failure,
// which matters because BoolSetting passes the live field.
bool ParseBool(const std::string& v, bool* out) {
  if (v == "yes" || v == "true" || v == "on" || v == "1") {
    *out = true;
  } else if (v == "no" || v == "false" || v == "off" || v == "0") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

// Writes *out only on success. The character filter keeps out the leading blanks and plus sign
// that strtol would accept; a minus gets through so that "-5" is read as a number and then fails
// the min test.
bool ParseWhole(const std::string& v, long min, int32_t* out) {
  if (v.empty() || v.find_first_not_of("0123456789-") != std::string::npos) return false;
  // strtol sets errno on overflow but does not clear it on success, so an old value would make a
  // good number fail.
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  // The *end test catches a minus in the wrong place: "5-3" stops at the minus, and a lone "-"
  // converts nothing. The upper bound keeps the cast to int32_t from changing the number.
  if (errno != 0 || *end != '\0' || n < min || n > INT32_MAX) return false;
  *out = static_cast<int32_t>(n);
  return true;
}

// The filter leaves digits and dots, which shuts out signs, exponents, hex, "inf" and "nan" that
// strtod would read. ".5" and "5." pass; the limit of 1e9 is itself allowed.
bool ParseSeconds(const std::string& v, double* out) {
  if (v.empty() || v.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double s = std::strtod(v.c_str(), &end);
  // "1.2.3" stops at its second dot and "." converts nothing, so both leave *end on a character
  // and are refused.
  if (*end != '\0' || !std::isfinite(s) || s < 0 || s > 1e9) return false;
  *out = s;
  return true;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// yyyy-mm-dd naming a day of the calendar.
bool IsIsoDate(const std::string& v) {
  // The length is tested first, which makes the fixed positions below valid to index.
  if (v.size() != 10 || v[4] != '-' || v[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (v[static_cast<size_t>(i)] < '0' || v[static_cast<size_t>(i)] > '9') return false;
  // These positions are known to be digits by now, so atoi cannot meet a sign, a blank or a number
  // too large for int.
  const int y = std::atoi(v.substr(0, 4).c_str());
  const int m = std::atoi(v.substr(5, 2).c_str());
  const int d = std::atoi(v.substr(8, 2).c_str());
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  // The month was checked above, so the index stays within the table. For 2024-02 this gives 28 +
  // 1 = 29, so the 29th passes; for 2023-02 it gives 28 and the 29th is refused.
  const int last = kDays[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0);
  return d <= last;
}

std::string YesNo(bool b) { return b ? "yes" : "no"; }

// Stream formatting drops trailing zeros: 5.0 prints as 5 and 0.5 as 0.5, where std::to_string
// would give 5.000000.
std::string FormatSecondsValue(double s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

// The service log's four roll-over modes.
struct LogMode {
  const char* name;
  bool rename_on_roll;
  bool daily;
};
// The rows cover the four combinations of the two flags once each, so the log-mode getter can turn
// a pair of flags back into exactly one name. Keep it so when changing a row.
const LogMode kLogModes[] = {
    {"daily", true, true},
    {"lines", true, false},
    {"daily-stamped", false, true},
    {"lines-stamped", false, false},
};

// One row of the table. The setter and getter are functions, so a row can reach a field at any
// depth and convert it on the way. get is empty for the two advert rows, which FormatSettings
// treats on its own.
struct Setting {
  const char* name;
  const char* value_hint;  // empty for a yes/no setting
  const char* help;
  // Sets the value; false with what is wrong with it in *why ("is not ...").
  std::function<bool(HostSettings*, const std::string&, std::string* why)> set;
  // The value in force, as the settings file writes it.
  std::function<std::string(const HostSettings&)> get;
};

// An empty hint is what marks a yes/no setting, and it lets a bare --name mean yes. The hint is
// dereferenced, so a row must give "" and not a null pointer.
bool IsFlag(const Setting& s) { return *s.value_hint == '\0'; }

// Builds a setter around a pointer to member. gbk tells whether the field is held in GBK; without
// it the UTF-8 text is stored unchanged. It accepts every text, so *why is left alone.
auto TextSetting(std::string kit::HostOptions::*field, bool gbk) {
  return [field, gbk](HostSettings* h, const std::string& v, std::string*) {
    h->host.*field = gbk ? Utf8ToGbk(v) : v;
    return true;
  };
}
// The getter to pair with TextSetting. Both need the same gbk flag, or the printed text would be
// in the wrong encoding.
auto TextValue(std::string kit::HostOptions::*field, bool gbk) {
  return [field, gbk](const HostSettings& h) { return gbk ? GbkToUtf8(h.host.*field) : h.host.*field; };
}
// Takes an accessor instead of a pointer to member, so one builder serves fields in both host and
// run. *why is filled in before parsing, even on success; Apply reads it after a failure.
auto BoolSetting(std::function<bool&(HostSettings*)> field) {
  return [field](HostSettings* h, const std::string& v, std::string* why) {
    *why = "is not yes or no";
    return ParseBool(v, &field(h));
  };
}
// The message knows just two lower bounds, 1 and 0, so another min would need its own wording.
auto WholeSetting(std::function<int32_t&(HostSettings*)> field, long min) {
  return [field, min](HostSettings* h, const std::string& v, std::string* why) {
    *why = min == 1 ? "is not a whole number from 1 up" : "is not a whole number from 0 up";
    return ParseWhole(v, min, &field(h));
  };
}
auto SecondsSetting(std::function<double&(HostSettings*)> field, bool positive) {
  return [field, positive](HostSettings* h, const std::string& v, std::string* why) {
    *why = positive ? "is not a number of seconds above 0" : "is not a number of seconds, 0 or more";
    // Parsed into a local first, so a 0 refused by the positive test does not reach the field.
    double s = 0;
    if (!ParseSeconds(v, &s) || (positive && s <= 0)) return false;
    field(h) = s;
    return true;
  };
}
// -1 ("no goal") prints as empty and an empty value sets it back.
auto GoalSetting(int32_t RunOptions::*field) {
  // ParseWhole runs with a minimum of 0, so "-1" cannot be typed in; the empty value is the way to
  // clear a goal.
  return [field](HostSettings* h, const std::string& v, std::string* why) {
    *why = "is not a whole number from 0 up";
    // Must come before ParseWhole, which refuses empty text.
    if (v.empty()) {
      h->run.*field = -1;
      return true;
    }
    return ParseWhole(v, 0, &(h->run.*field));
  };
}
// A negative goal prints as nothing, which GoalSetting reads back as -1.
auto GoalValue(int32_t RunOptions::*field) {
  return [field](const HostSettings& h) {
    return h.run.*field < 0 ? std::string() : std::to_string(h.run.*field);
  };
}

// Built once on first use and constant afterwards, so pointers to its rows stay valid. The order
// of rows is the order in the help and in the printed settings; parsing does not depend on it.
const std::vector<Setting>& Settings() {
  static const std::vector<Setting> table = {
      {"lib", "PATH",
       "the plug-in to load (default: libSPMORV.so beside morvhost, else the installed one)",
       [](HostSettings* h, const std::string& v, std::string*) { h->lib = v; return true; },
       [](const HostSettings& h) { return h.lib; }},
      {"home", "DIR", "folder of MORV.ini (default: morvhost's folder)",
       [](HostSettings* h, const std::string& v, std::string*) { h->home = v; return true; },
       [](const HostSettings& h) { return h.home; }},
      {"user", "NAME", "operator name passed to the platform (default: admin)",
       TextSetting(&kit::HostOptions::user_name, true), TextValue(&kit::HostOptions::user_name, true)},
      {"platform", "CONN", "ODBC connection string of the platform database (default: none)",
       TextSetting(&kit::HostOptions::platform_connection, false),
       [](const HostSettings& h) { return MaskPasswords(h.host.platform_connection); }},
      {"base-package", "", "uplinks go to pkg_sms_up_base (BasePackageFlag \"1\"; default: no)",
       [](HostSettings* h, const std::string& v, std::string* why) {
         *why = "is not yes or no";
         // The field is text, not a bool, so the answer goes through a local: yes becomes "1" and
         // no becomes empty.
         bool b = false;
         if (!ParseBool(v, &b)) return false;
         h->host.base_package_flag = b ? std::string(1, '1') : std::string();
         return true;
       },
       [](const HostSettings& h) { return YesNo(h.host.base_package_flag == "1"); }},
      {"service-running", "", "the host's service-running flag; the dialog and channels then\n"
       "                          refuse to save (default: no)",
       BoolSetting([](HostSettings* h) -> bool& { return h->host.service_running; }),
       [](const HostSettings& h) { return YesNo(h.host.service_running); }},
      {"log-dir", "DIR", "folder of the service log files (default: none, screen only)",
       TextSetting(&kit::HostOptions::log_dir, false), TextValue(&kit::HostOptions::log_dir, false)},
      {"log-mode", "MODE",
       "roll-over of the service log (default: daily): daily or lines\n"
       "                          (SmsService.log, renamed each day or every log-max-lines),\n"
       "                          daily-stamped or lines-stamped (a new SmsService_<stamp>.log)",
       [](HostSettings* h, const std::string& v, std::string* why) {
         *why = "is not daily, lines, daily-stamped or lines-stamped";
         for (const LogMode& m : kLogModes) {
           if (v != m.name) continue;
           h->host.rename_on_roll = m.rename_on_roll;
           h->host.daily = m.daily;
           return true;
         }
         return false;
       },
       [](const HostSettings& h) {
         // Goes from flags back to a name: rename_on_roll true with daily false gives "lines".
         for (const LogMode& m : kLogModes)
           if (h.host.rename_on_roll == m.rename_on_roll && h.host.daily == m.daily) return std::string(m.name);
         return std::string();
       }},
      {"log-max-lines", "N", "lines per file in the lines modes (default: 100000)",
       WholeSetting([](HostSettings* h) -> int32_t& { return h->host.max_lines; }, 1),
       [](const HostSettings& h) { return std::to_string(h.host.max_lines); }},
      {"split-len", "N", "characters per part of an ordinary message (default: 70)",
       WholeSetting([](HostSettings* h) -> int32_t& { return h->host.split_len; }, 1),
       [](const HostSettings& h) { return std::to_string(h.host.split_len); }},
      {"exact-cut", "", "cut at exactly split-len, not after punctuation (default: no)",
       BoolSetting([](HostSettings* h) -> bool& { return h->host.exact_cut; }),
       [](const HostSettings& h) { return YesNo(h.host.exact_cut); }},
      {"page-numbers", "", "a page-number prefix on every part of a cut message (default: no)",
       BoolSetting([](HostSettings* h) -> bool& { return h->host.page_numbering; }),
       [](const HostSettings& h) { return YesNo(h.host.page_numbering); }},
      {"page-number-format", "TEXT", "the prefix; m: the part's number, n: the parts (default: (m/n))",
       [](HostSettings* h, const std::string& v, std::string*) {
         h->host.page_number_format = ToWide(v);
         return true;
       },
       [](const HostSettings& h) { return FromWide(h.host.page_number_format); }},
      {"mobile-prefixes", "LIST", "number prefixes of China Mobile (default: the kit's list)",
       TextSetting(&kit::HostOptions::mobile_prefixes, true), TextValue(&kit::HostOptions::mobile_prefixes, true)},
      {"unicom-prefixes", "LIST", "number prefixes of China Unicom (default: the kit's list)",
       TextSetting(&kit::HostOptions::unicom_prefixes, true), TextValue(&kit::HostOptions::unicom_prefixes, true)},
      {"telecom-prefixes", "LIST", "number prefixes of China Telecom (default: the kit's list)",
       TextSetting(&kit::HostOptions::telecom_prefixes, true),
       TextValue(&kit::HostOptions::telecom_prefixes, true)},
      {"advert", "TEXT", "an advertisement (repeatable; default: none)",
       [](HostSettings* h, const std::string& v, std::string*) {
         // Each use adds an advert with no end date; a following advert-end fills the date in.
         h->host.adverts.push_back({ToWide(v), ""});
         return true;
       },
       nullptr},
      {"advert-end", "DATE", "last day of the advert just before, yyyy-mm-dd (default: none)",
       [](HostSettings* h, const std::string& v, std::string* why) {
         // Checked first, since back() on an empty list is undefined. On the command line,
         // advert-end without an advert of its own changes the file's last advert, because Apply
         // clears the list for "advert" alone.
         if (h->host.adverts.empty()) {
           *why = "has no advert before it";
           return false;
         }
         *why = "is not a date yyyy-mm-dd (or empty for none)";
         // An empty value is let through so that a date can be taken off again.
         if (!v.empty() && !IsIsoDate(v)) return false;
         h->host.adverts.back().end_date = v;
         return true;
       },
       nullptr},
      {"send-only", "", "run the send side only (default: no)",
       [](HostSettings* h, const std::string& v, std::string* why) {
         *why = "is not yes or no";
         bool b = false;
         if (!ParseBool(v, &b)) return false;
         // The setting is stored inverted: send-only=yes switches receiving off, and send-only=no
         // switches it back on. It does not touch run.send.
         h->run.receive = !b;
         return true;
       },
       [](const HostSettings& h) { return YesNo(!h.run.receive); }},
      {"receive-only", "", "run the receive side only (default: no)",
       [](HostSettings* h, const std::string& v, std::string* why) {
         *why = "is not yes or no";
         bool b = false;
         if (!ParseBool(v, &b)) return false;
         // Mirror of send-only. Either may be set on its own; ParseCommandLine refuses the pair
         // once all values are in.
         h->run.send = !b;
         return true;
       },
       [](const HostSettings& h) { return YesNo(!h.run.send); }},
      {"seconds", "S", "stop after S seconds (default: 0, no limit)",
       SecondsSetting([](HostSettings* h) -> double& { return h->run.max_seconds; }, false),
       [](const HostSettings& h) { return FormatSecondsValue(h.run.max_seconds); }},
      {"until-sent", "N", "stop once N parts are sent (a message cut in 3 counts 3;\n"
       "                          default: no goal)",
       GoalSetting(&RunOptions::until_sent), GoalValue(&RunOptions::until_sent)},
      {"until-up", "N", "stop once N uplinks are handed to the platform (default: no goal)",
       GoalSetting(&RunOptions::until_up), GoalValue(&RunOptions::until_up)},
      {"restart", "", "start a side again that stopped by itself (default: yes)",
       BoolSetting([](HostSettings* h) -> bool& { return h->run.restart; }),
       [](const HostSettings& h) { return YesNo(h.run.restart); }},
      {"restart-pause", "S", "seconds before such a restart (default: 60)",
       SecondsSetting([](HostSettings* h) -> double& { return h->run.restart_pause; }, false),
       [](const HostSettings& h) { return FormatSecondsValue(h.run.restart_pause); }},
      {"metrics", "FILE", "the counters in the Prometheus text format (default: none)",
       [](HostSettings* h, const std::string& v, std::string*) { h->run.metrics_file = v; return true; },
       [](const HostSettings& h) { return h.run.metrics_file; }},
      {"metrics-interval", "S", "seconds between two writes of it (default: 5)",
       SecondsSetting([](HostSettings* h) -> double& { return h->run.metrics_interval; }, true),
       [](const HostSettings& h) { return FormatSecondsValue(h.run.metrics_interval); }},
  };
  return table;
}

// Compares names exactly, without dashes, and returns null for an unknown one so that each caller
// can word its own error. The row belongs to the static table.
const Setting* FindSetting(const std::string& name) {
  for (const Setting& s : Settings())
    if (name == s.name) return &s;
  return nullptr;
}

// Applies one value; adverts named on the command line replace the file's.
class Applier {
 public:
  // Keeps the pointer without owning it, so the settings must outlive the Applier.
  explicit Applier(HostSettings* settings) : settings_(settings) {}

  // Takes one value through the advert reset, the text check and the row's setter. On failure
  // *error holds a complete message starting with the option or the file and line, and both
  // callers stop there.
  bool Apply(const Setting& s, const std::string& value, const SettingSource& from, std::string* error) {
    // The first advert option empties the list and later ones add to it: with A and B in the file,
    // --advert C --advert D leaves C and D.
    if (from.file.empty() && std::string(s.name) == "advert" && !command_line_adverts_) {
      settings_->host.adverts.clear();
      command_line_adverts_ = true;
    }
    const std::string where = from.file.empty()
                                  ? "--" + std::string(s.name)
                                  : from.file + ":" + std::to_string(from.line) + ": " + s.name;
    // Checked before the value is taken: the setters convert to GBK.
    if (const std::optional<TextFault> fault = FindTextFault(value)) {
      // Withholds the offending character of a connection string. The position counts from 1: an
      // option's offset gets + 1, while value_column already starts at 1, so a value at column 8
      // with offset 2 reports column 10.
      const bool connection = std::string_view(s.name) == "platform";
      *error = where + ": " +
               (from.file.empty()
                    ? DescribeTextFault(*fault, "byte " + std::to_string(fault->offset + 1) + " of the value",
                                        !connection)
                    : DescribeTextFault(*fault, "column " + std::to_string(from.value_column + fault->offset),
                                        !connection) +
                          (fault->not_utf8 ? " (save the file as UTF-8)" : ""));
      return false;
    }
    std::string why;
    if (s.set(settings_, value, &why)) return true;
    // A connection string is shown as everywhere else: its passwords masked.
    *error = where + ": '" + MaskPasswords(value) + "' " + why;
    return false;
  }

 private:
  HostSettings* settings_;
  // Set at the first advert option, so that the second does not wipe out the first.
  bool command_line_adverts_ = false;
};

// Carriage returns count as blanks, because getline leaves them at the end of lines from files
// with CRLF endings. Text of blanks alone gives an empty string.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Stops at the first bad line. Values from the lines before it have already been applied, so after
// a failure the settings are partly changed.
bool ReadSettingsInto(const std::string& path, Applier* applier, std::string* error) {
  std::string bytes, why;
  if (path.empty() || !ReadWholeFileWithReason(path, &bytes, &why)) {
    *error = path.empty() ? "--settings needs a file" : "cannot read the settings file " + path + ": " + why;
    return false;
  }
  std::istringstream in(bytes);
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    // Must happen before the name is taken: the mark is not a blank to Trim and would make the
    // first name unknown. Columns on this line are counted without it.
    if (number == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);  // an editor's byte-order mark
    const std::string line = Trim(raw);
    // Comments are recognized at the start of a line only; a # or ; further on belongs to the
    // value, as connection strings need.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::string where = path + ":" + std::to_string(number);
    // The first equals sign splits the line, so "platform = DSN=x;UID=y" keeps "DSN=x;UID=y" whole
    // as its value.
    const auto eq = line.find('=');
    // Without an equals sign eq is npos and substr takes the whole line, so the text check below
    // covers it before an error message quotes it.
    const std::string name = Trim(line.substr(0, eq));
    const std::optional<TextFault> fault = FindTextFault(name);
    if (fault) {
      // A name that is no UTF-8 is no setting; say why, not its bytes.
      const std::size_t column = raw.find_first_not_of(" \t\r") + fault->offset + 1;
      *error = where + ": " + DescribeTextFault(*fault, "column " + std::to_string(column)) +
               (fault->not_utf8 ? " (save the file as UTF-8)" : "");
      return false;
    }
    if (eq == std::string::npos) {
      *error = where + ": not a setting (name = value): '" + line + "'";
      return false;
    }
    const Setting* s = FindSetting(name);
    if (s == nullptr) {
      *error = where + ": unknown setting '" + name + "'";
      return false;
    }
    // Columns are counted in the raw line, since Trim shifted the positions in line. Trim removes
    // just blanks, so this is the same equals sign as eq.
    const std::size_t raw_eq = raw.find('=');
    // In "  lib = x" the sign is at index 6 and the value at 8, reported as column 9. An empty
    // value gets the column just past the end of the line.
    const std::size_t value_start = raw.find_first_not_of(" \t\r", raw_eq + 1);
    SettingSource from{path, number, value_start == std::string::npos ? raw.size() + 1 : value_start + 1};
    // An empty value is passed on and left to the setter: it clears a goal but is an error for a
    // number or a yes/no setting.
    if (!applier->Apply(*s, Trim(line.substr(eq + 1)), from, error)) return false;
  }
  return true;
}

}  // namespace

// Runs after the members are built, so it replaces whatever format HostOptions starts with.
HostSettings::HostSettings() { host.page_number_format = u"(m/n)"; }

// Uses an Applier of its own. Adverts in the file are added to those already in *settings, because
// the reset applies to options alone.
bool ReadSettingsFile(const std::string& path, HostSettings* settings, std::string* error) {
  Applier applier(settings);
  return ReadSettingsInto(path, &applier, error);
}

// Goes over the arguments twice: once to find the settings file, once to apply the options. On
// failure *out may be partly filled.
bool ParseCommandLine(int argc, char** argv, CommandLine* out, std::string* error) {
  // Skips the program name, so argc must be at least 1.
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Shared by the file and the options, so that they fill the same settings in turn.
  Applier applier(&out->settings);
  // The file first, wherever --settings stands: the options override it.
  std::string settings_file;
  // Looks for --settings alone and leaves other arguments to the second pass. It does not stop at
  // the command word, so the option also works behind it.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string path;
    if (args[i] == "--settings") {
      if (i + 1 >= args.size()) {
        *error = "--settings needs a file";
        return false;
      }
      path = args[i + 1];
    } else if (args[i].rfind("--settings=", 0) == 0) {
      // 11 is the length of "--settings=".
      path = args[i].substr(11);
    } else {
      continue;
    }
    if (path.empty()) {
      *error = "--settings needs a file";
      return false;
    }
    // Empty paths were refused above, so a non-empty settings_file means that one was already
    // named.
    if (!settings_file.empty()) {
      *error = "--settings given twice: " + settings_file + " and " + path;
      return false;
    }
    settings_file = path;
  }
  // Runs before an option is applied: with log-mode = lines in the file, --log-mode=daily then
  // overwrites it.
  if (!settings_file.empty() && !ReadSettingsInto(settings_file, &applier, error)) return false;
  out->settings_file = settings_file;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      // Parsing goes on after this flag, so a bad option elsewhere still makes the call fail.
      out->help = true;
    } else if (a == "--version") {
      out->version = true;
    } else if (a == "--settings") {
      // Steps over the path, which would otherwise be taken for the command.
      ++i;
    } else if (a.rfind("--settings=", 0) == 0) {
      // read above
    } else if (a.rfind("--", 0) == 0) {
      // The name lies between the dashes and the first equals sign: in "--user=x" the sign is at
      // 6, so 6 - 2 = 4 characters from index 2 give "user".
      const auto eq = a.find('=');
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const Setting* s = FindSetting(name);
      if (s == nullptr) {
        // A mistyped --platform=... still holds its password.
        *error = "unknown option '" + MaskPasswords(a) + "' (morvhost --help lists them)";
        return false;
      }
      std::string value;
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (IsFlag(*s)) {
        // A flag does not take the next argument: in "--restart no" the "no" becomes a plain word.
        // Switching it off needs --restart=no.
        value = "yes";
      } else if (i + 1 < args.size()) {
        // The next argument is taken as it stands, even if it starts with a dash, and the index
        // moves past it.
        value = args[++i];
      } else {
        *error = "--" + name + " needs a value";
        return false;
      }
      // A default SettingSource has an empty file name, which Apply reads as the command line.
      if (!applier.Apply(*s, value, SettingSource{}, error)) return false;
    } else if (out->command.empty() && !a.empty() && a[0] != '-') {
      // The first plain word is the command. After it, single-dash arguments and empty ones go to
      // words too, but an argument with two dashes is still read as an option.
      out->command = a;
    } else if (!out->command.empty()) {
      out->words.push_back(a);  // the command's own arguments
    } else {
      *error = "unknown argument '" + MaskPasswords(a) + "'";
      return false;
    }
  }
  // Can be judged only at the end, since one half may come from the file and the other from an
  // option. It applies whatever the command is.
  if (!out->settings.run.send && !out->settings.run.receive) {
    *error = "send-only and receive-only together leave nothing to run";
    return false;
  }
  return true;
}

// Writes one name = value line per row in table order. A masked password in the result does not
// read back as the real one.
std::string FormatSettings(const HostSettings& settings) {
  std::string out;
  for (const Setting& s : Settings()) {
    // One row stands for many lines here. Each date is written directly under its advert, because
    // advert-end applies to the advert before it when read back.
    if (std::string(s.name) == "advert") {
      for (const kit::Advert& a : settings.host.adverts) {
        out += "advert = " + FromWide(a.text) + "\n";
        if (!a.end_date.empty()) out += "advert-end = " + a.end_date + "\n";
      }
      continue;
    }
    // Skips advert-end, whose date was written with its advert.
    if (!s.get) continue;
    out += std::string(s.name) + " = " + s.get(settings) + "\n";
  }
  return out;
}

std::string SettingsHelp() {
  std::string out;
  for (const Setting& s : Settings()) {
    // Help text starts at column 26. "  --log-dir DIR" has 15 characters and is padded; "
    // --page-number-format TEXT" has 27, so its help moves to the next line at the same indent.
    std::string left = "  --" + std::string(s.name) + (IsFlag(s) ? "" : " " + std::string(s.value_hint));
    if (left.size() < 26) left.resize(26, ' ');
    else left += "\n" + std::string(26, ' ');
    out += left + s.help + "\n";
  }
  return out;
}

}  // namespace spmorv::host
