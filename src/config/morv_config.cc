/*
 * Keeps the channel list in memory in step with the PipeSet sections of an INI file. Load parses
 * the file and turns each matching section into a record, with a fallback for each number that is
 * absent or malformed. Save parses the file afresh, swaps the old channel sections for ones built
 * from the list, and replaces the file in one step. Both hold file_mutex_ throughout, and a read
 * failure remembered by Load blocks Save until a later Load succeeds. A global atomic pointer
 * gives the rest of the process access to one such object.
 */
#include "config/morv_config.h"

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "common/encrypt.h"
#include "common/service_log.h"
#include "config/ini_number.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile_ini.h"
#include "platform/text_encoding.h"

namespace spmorv {
namespace {

constexpr char kChannelSectionPrefix[] = "PipeSet";

// Load picks sections with this test and Save erases sections with it, so the two must stay the
// same: a section that only one of them matched would be lost or written twice.
bool IsChannelSection(const std::string& name) {
  return StartsWithIgnoringCase(name, kChannelSectionPrefix);
}

// Reads typed values from one section. It holds references only, so the document and the section
// name must outlive it.
class SectionReader {
 public:
  SectionReader(const IniDocument& doc, const std::string& section)
      : doc_(doc), section_(section) {}

  std::string Text(const char* key) const { return doc_.Get(section_, key).value_or(""); }

  int32_t Integer(const char* key, int32_t fallback) const {
    const auto v = doc_.Get(section_, key);
    if (!v) return fallback;
    // Text that is not a valid integer is treated like a missing key, so one bad value does not
    // stop the load.
    return ParseIniInteger(*v).value_or(fallback);
  }

  // Any non-zero integer is true; a word such as "true" does not parse and so counts as false.
  bool Flag(const char* key) const { return Integer(key, 0) != 0; }

 private:
  const IniDocument& doc_;
  const std::string& section_;
};

std::string Flag(bool b) { return b ? "1" : "0"; }

// A value that would not read back whole is refused before anything is
// written, naming the channel (its position in the list) and the key.
void RefuseWhatTheFileCannotHold(const std::string& path, int channel, const std::string& key,
                                 const std::string& value) {
  // The position counts from 0 and matches the number in the PipeSet section name, not the
  // channel's PipeNO.
  const std::string where = key + " of channel " + std::to_string(channel);
  if (value.size() > IniDocument::kMaxValueLength)
    throw ConfigWriteError(path, where + " is longer than " +
                                     std::to_string(IniDocument::kMaxValueLength) + " bytes");
  if (key == "ConnStr") {
    // The stored form holds no byte a read would drop; this is a safety net.
    if (!IniDocument::ReadsBackIntact(value))
      throw ConfigWriteError(path, where + " cannot be stored in the file");
    return;
  }
  // What a read keeps may be written back: a carriage return inside a
  // value of a hand-edited file does not stop the saves of the marks.
  if (value.find('\n') != std::string::npos || (!value.empty() && value.back() == '\r'))
    throw ConfigWriteError(path, where + " holds a line break");
}

// There in any form: a folder where the file should be counts.
bool PathExists(const std::string& path) { return FileExists(path) || DirectoryExists(path); }

// Not owned: whoever installs the object must keep it alive until the pointer has been replaced
// and no thread still uses it.
std::atomic<TSPMORVConfig*> g_config{nullptr};

}  // namespace

ConfigWriteError::ConfigWriteError(const std::string& path, const std::string& reason)
    : std::runtime_error("Unable to write to " + path + (reason.empty() ? "" : ": " + reason)) {}

// The one key serves both directions, decoding ConnStr in Load and encoding it in Save.
TSPMORVConfig::TSPMORVConfig(std::string ini_path, uint8_t scramble_key)
    : ini_path_(std::move(ini_path)), scramble_key_(scramble_key) {
  Load();
}

TSPMORVConfig::TSPMORVConfig(std::string ini_path)
    : TSPMORVConfig(std::move(ini_path), TEncrypt::ConfiguredScrambleKey()) {}

std::string TSPMORVConfig::DefaultIniPath() { return HostExecutableFolder() + "MORV.ini"; }

void TSPMORVConfig::Load() {
  std::lock_guard<std::mutex> lock(file_mutex_);
  RemoveStaleReplacementFiles(ini_path_);  // full copies, connection strings included
  // Destroys the records, so a pointer taken from the list before a Load must not be used after
  // it.
  list_.Clear();
  load_error_.clear();
  std::string bytes;
  // A failed read counts as an error only if something exists at the path. With no file, bytes
  // stays empty and the code below produces an empty list.
  if (!ReadWholeFile(ini_path_, &bytes) && PathExists(ini_path_)) {
    load_error_ = LastFileErrorText();
    return;
  }
  const IniDocument doc = IniDocument::Parse(bytes);
  const std::vector<std::string> sections = doc.SectionNames();
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (!IsChannelSection(sections[s])) continue;
    const SectionReader r(doc, sections[s]);
    TSPMORVItem* item = list_.Add();
    // The fallback is the section's index among all sections, not just the channels: if PipeSet0
    // follows one unrelated section and lacks a PipeNO, it gets 1.
    item->PipeNO = r.Integer("PipeNO", static_cast<int32_t>(s));
    item->PipeName = r.Text("PipeName");
    item->ConnStr = TEncrypt::DecodeConnStrValue(r.Text("ConnStr"), scramble_key_);
    item->UseSend = r.Flag("UseSend");
    item->UseReceive = r.Flag("UseReceive");
    item->ProcessFail = r.Flag("ProcessFail");
    item->SendThreadCnt = r.Integer("SendThreadCnt", 1);
    // Keeps the low eight bits: 259 becomes 3, and -1 becomes 255.
    item->UseLong = static_cast<uint8_t>(r.Integer("UseLong", 0) & 0xFF);
    item->SendMobile = r.Flag("SendMobile");
    item->SendUnicome = r.Flag("SendUnicome");
    item->SendTelecom = r.Flag("SendTelecom");
    item->QueueLength = r.Integer("QueueLength", 0);
    // These fallbacks apply to loaded channels only; a record made by Add alone starts with 0
    // here.
    item->FetchCnt = r.Integer("FetchCnt", 500);
    item->FetchSep = r.Integer("FetchSep", 5);
    item->ProductID = r.Integer("ProductID", 401);
    item->SourceNum = r.Text("SourceNum");
    item->NeedReport = r.Flag("NeedReport");
    // A channel with no stored mark starts at -1, which keeps it distinct from a stored 0.
    item->UpSMSSeq.store(r.Integer("UpSMSSeq", -1));
    item->SendType = r.Integer("SendType", 1);
    item->branchcode = r.Text("branchcode");
  }
}

std::string TSPMORVConfig::LoadError() const {
  std::lock_guard<std::mutex> lock(file_mutex_);
  return load_error_.empty() ? std::string() : "Unable to read " + ini_path_ + ": " + load_error_;
}

void TSPMORVConfig::Save() {
  std::lock_guard<std::mutex> lock(file_mutex_);
  // The list in memory is not what the file holds: writing it would
  // replace the channels with nothing.
  if (!load_error_.empty())
    throw ConfigWriteError(ini_path_, "its channels could not be read when it was loaded (" + load_error_ + ")");
  RemoveStaleReplacementFiles(ini_path_);
  std::string bytes;
  if (!ReadWholeFile(ini_path_, &bytes) && PathExists(ini_path_)) {
    // The other sections could not be read, so they could not be kept.
    throw ConfigWriteError(ini_path_, LastFileErrorText());
  }
  IniDocument doc = IniDocument::Parse(bytes);
  // Channels removed from the list disappear from the file this way, and the rest are renumbered
  // by position. Only the keys listed below are written, so an extra key inside a channel section
  // does not survive a save.
  doc.EraseSectionsIf(IsChannelSection);
  for (int i = 0; i < list_.Count(); ++i) {
    const TSPMORVItem& it = *list_.Items(i);
    // Each key here needs its counterpart in Load, otherwise its value is lost on the next round
    // trip.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"PipeNO", FormatIniInteger(it.PipeNO)},
        {"PipeName", it.PipeName},
        {"ConnStr", TEncrypt::EncodeConnStrValue(it.ConnStr, scramble_key_)},
        {"UseSend", Flag(it.UseSend)},
        {"UseReceive", Flag(it.UseReceive)},
        {"ProcessFail", Flag(it.ProcessFail)},
        {"SendThreadCnt", FormatIniInteger(it.SendThreadCnt)},
        {"UseLong", FormatIniInteger(it.UseLong)},
        {"SendMobile", Flag(it.SendMobile)},
        {"SendUnicome", Flag(it.SendUnicome)},
        {"SendTelecom", Flag(it.SendTelecom)},
        {"QueueLength", FormatIniInteger(it.QueueLength)},
        {"FetchCnt", FormatIniInteger(it.FetchCnt)},
        {"FetchSep", FormatIniInteger(it.FetchSep)},
        {"ProductID", FormatIniInteger(it.ProductID)},
        {"SourceNum", it.SourceNum},
        {"NeedReport", Flag(it.NeedReport)},
        {"UpSMSSeq", FormatIniInteger(it.UpSMSSeq.load())},
        {"SendType", FormatIniInteger(it.SendType)},
        {"branchcode", it.branchcode},
    };
    // A throw here abandons only the document in memory, even when earlier channels were already
    // appended to it.
    for (const auto& [key, value] : entries) RefuseWhatTheFileCannotHold(ini_path_, i, key, value);
    doc.AppendSection(kChannelSectionPrefix + std::to_string(i), entries);
  }
  if (!ReplaceFileAtomically(ini_path_, doc.Serialize())) throw ConfigWriteError(ini_path_, LastFileErrorText());
}

// The acquire load pairs with the release store in SetTheConfig, so a thread that sees the pointer
// also sees the fully loaded object.
TSPMORVConfig* TheConfig() { return g_config.load(std::memory_order_acquire); }

// Does nothing when no object is installed or when the last Load succeeded or found no file.
void LogUnreadableChannelFile(TLogMgr* log) {
  const TSPMORVConfig* config = TheConfig();
  if (config == nullptr) return;
  const std::string why = config->LoadError();
  if (!why.empty()) LogError(log, Gbk(u8"读取通道配置出错: ") + why);
}

void SetTheConfig(TSPMORVConfig* config) { g_config.store(config, std::memory_order_release); }

}  // namespace spmorv
