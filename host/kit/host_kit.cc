/*
 * Builds the C records of a host from HostOptions and links them into one context. The records
 * carry a table of functions for locking, logging, assigning text and reading adverts. Log entries
 * enter through ListAppend and leave through DrainScreen, which frees them. The log file's state
 * is changed under file_lock once the kit is built. The kit owns the records, so pointers from its
 * accessors are valid only while it lives.
 */
#include "kit/host_kit.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "common/log_file.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace spmorv::kit {
namespace {

// Uses malloc because AssignText and the destructor release these texts with free. Returns null
// when memory runs out.
char* CopyText(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Sizes count char16_t units, so the terminator is a whole unit as well.
char16_t* CopyWide(const std::u16string& s) {
  auto* p = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
  if (p != nullptr) std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(char16_t));
  return p;
}

// The host's locked list of screen entries.
struct HostList {
  THostHeader header{KitFunctions()};
  // Recursive, so a thread holding the list can lock it again.
  std::recursive_mutex mutex;
  // Owns its entries until DrainScreen takes them or the destructor frees them.
  std::deque<TLogContent*> entries;
};

// The host's critical section.
struct HostSection {
  THostHeader header{KitFunctions()};
  // Recursive, so a thread that holds it, as OpenLogFile does, can enter again through
  // EnterSection.
  std::recursive_mutex mutex;
};

// The host's advertisement collection.
struct HostCollection {
  THostHeader header{KitFunctions()};
  std::vector<TAdvertItem*> items;
};

// The lock stays held after the call returns; the same thread has to call ListUnlock.
void SPMORV_CDECL ListLock(void* list) { static_cast<HostList*>(list)->mutex.lock(); }
void SPMORV_CDECL ListUnlock(void* list) { static_cast<HostList*>(list)->mutex.unlock(); }
// Takes no lock itself, so the caller must hold ListLock. The list then owns the entry and later
// frees it with free, which suits what NewLogContent returns.
void SPMORV_CDECL ListAppend(void* list, TLogContent* entry) {
  static_cast<HostList*>(list)->entries.push_back(entry);
}
void SPMORV_CDECL EnterSection(void* s) { static_cast<HostSection*>(s)->mutex.lock(); }
void SPMORV_CDECL LeaveSection(void* s) { static_cast<HostSection*>(s)->mutex.unlock(); }

// calloc zeroes the fields not set here. Null text becomes empty text. Content can still be null
// if the copy fails, which DrainScreen allows for.
TLogContent* SPMORV_CDECL NewLogContent(void*, int32_t color, const char* text) {
  auto* entry = static_cast<TLogContent*>(std::calloc(1, sizeof(TLogContent)));
  if (entry == nullptr) return nullptr;
  entry->Header.Host = KitFunctions();
  entry->Color = color;
  entry->Content = CopyText(text != nullptr ? text : "");
  return entry;
}

void FreeLogContent(TLogContent* entry) {
  if (entry == nullptr) return;
  std::free(entry->Content);
  std::free(entry);
}

void SPMORV_CDECL AssignText(void*, char** field, const char* text) {
  // Copied before the old text is freed, so text may point into the old value, and a failed
  // allocation keeps that value. *field must be null or come from malloc.
  char* copy = CopyText(text != nullptr ? text : "");
  if (copy == nullptr) return;
  std::free(*field);
  *field = copy;
}

int32_t SPMORV_CDECL CollectionCount(void* c) {
  return static_cast<int32_t>(static_cast<HostCollection*>(c)->items.size());
}
void* SPMORV_CDECL CollectionItem(void* c, int32_t index) {
  auto& items = static_cast<HostCollection*>(c)->items;
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return nullptr;
  return items[static_cast<std::size_t>(index)];
}

// Filled by position, so the order must match the fields of THostFunctions.
const THostFunctions kFunctions = {
    sizeof(THostFunctions), ListLock,        ListAppend,      ListUnlock,
    EnterSection,           LeaveSection,    NewLogContent,   AssignText,
    CollectionCount,        CollectionItem,
};

}  // namespace

const THostFunctions* KitFunctions() { return &kFunctions; }

// The records are members of one heap object, so the addresses they hold of each other stay fixed.
struct HostKit::Impl {
  HostOptions options;
  THostContext context{};
  THostUser user{};
  THostDataModule data_module{};
  THostConnection connection{};
  TLogMgr log{};
  TLogFile log_file{};
  HostList entries;
  HostSection file_lock;
  TMessageRules rules{};
  HostCollection adverts;
  std::vector<char*> texts;  // C texts the kit allocated for its records

  // The text lives until the kit is destroyed. Growth of the vector moves the pointers, not the
  // texts, so earlier results stay valid.
  const char* Keep(const std::string& s) {
    texts.push_back(CopyText(s));
    return texts.back();
  }
};

HostKit::HostKit(const HostOptions& o) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.options = o;

  m.user.Header.Host = KitFunctions();
  m.user.UserName = m.Keep(o.user_name);
  m.connection.Header.Host = KitFunctions();
  m.connection.ConnectionString = m.Keep(o.platform_connection);
  m.data_module.conn = &m.connection;

  m.log_file.Header.Host = KitFunctions();
  // LogDir and CurDate are copied without Keep because AssignText frees and replaces them; listed
  // in texts, they would be freed twice.
  m.log_file.LogDir = CopyText(o.log_dir);
  m.log_file.RenameOnRoll = o.rename_on_roll ? 1 : 0;
  m.log_file.Daily = o.daily ? 1 : 0;
  m.log_file.CurDate = CopyText("");
  m.log_file.MaxLines = o.max_lines;
  m.log.Header.Host = KitFunctions();
  m.log.Entries = &m.entries;
  m.log.FileLock = &m.file_lock;
  m.log.LogFile = &m.log_file;

  m.rules.Header.Host = KitFunctions();
  m.rules.SplitLen = o.split_len;
  m.rules.ExactCut = o.exact_cut ? 1 : 0;
  m.rules.MobilePrefixes = m.Keep(o.mobile_prefixes);
  m.rules.UnicomPrefixes = m.Keep(o.unicom_prefixes);
  m.rules.TelecomPrefixes = m.Keep(o.telecom_prefixes);
  m.rules.PageNumbering = o.page_numbering ? 1 : 0;
  m.rules.PageNumberFormat = CopyWide(o.page_number_format);
  for (const Advert& a : o.adverts) {
    auto* item = static_cast<TAdvertItem*>(std::calloc(1, sizeof(TAdvertItem)));
    item->Header.Host = KitFunctions();
    item->Collection = &m.adverts;
    // Taken before the item is added, so the first advert gets 0 and Id equals its index.
    item->Id = static_cast<int32_t>(m.adverts.items.size());
    // Wide text cannot go into texts, so the destructor frees it separately; the end date goes
    // through Keep.
    item->AdText = CopyWide(a.text);
    item->AdEndDate = m.Keep(a.end_date);
    m.adverts.items.push_back(item);
  }
  m.rules.Adverts = &m.adverts;

  m.context.User = &m.user;
  m.context.DataModule = &m.data_module;
  m.context.Log = &m.log;
  m.context.MessageRules = &m.rules;
  m.context.BasePackageFlag = m.Keep(o.base_package_flag);
  m.context.ServiceRunning = o.service_running ? 1 : 0;
}

// Frees the log entries without the list's lock, so no thread may still be logging through the
// context.
HostKit::~HostKit() {
  Impl& m = *impl_;
  // Closes whichever handle the record holds now, including one put there by RouteLogLines.
  if (m.log_file.Handle > 0) {
    std::lock_guard<std::recursive_mutex> lock(m.file_lock.mutex);
    spmorv::CloseFile(m.log_file.Handle);
    m.log_file.Handle = 0;
  }
  for (TLogContent* e : m.entries.entries) FreeLogContent(e);
  for (TAdvertItem* item : m.adverts.items) {
    std::free(const_cast<char16_t*>(item->AdText));
    std::free(item);
  }
  std::free(const_cast<char16_t*>(m.rules.PageNumberFormat));
  std::free(m.log_file.LogDir);
  std::free(m.log_file.CurDate);
  for (char* t : m.texts) std::free(t);
}

THostContext* HostKit::Context() { return &impl_->context; }
TLogMgr* HostKit::Log() { return &impl_->log; }
TLogFile* HostKit::LogFile() { return &impl_->log_file; }
TMessageRules* HostKit::MessageRules() { return &impl_->rules; }

void HostKit::OpenLogFile(const std::string& dir) {
  Impl& m = *impl_;
  std::lock_guard<std::recursive_mutex> lock(m.file_lock.mutex);
  // An empty dir keeps the folder already set.
  if (!dir.empty()) AssignText(&m.log_file, &m.log_file.LogDir, dir.c_str());
  if (m.log_file.Daily != 0) {
    // The host starts a daily file dated today.
    AssignText(&m.log_file, &m.log_file.CurDate, FormatDateYmd(Clock().Now()).c_str());
  }
  spmorv::OpenNewFile(&m.log_file);
}

// Sends further lines to the given handle. Daily off and the highest line limit keep date and
// count from starting a new file. The former handle is returned still open, for the caller to deal
// with; the former mode and limit are not saved.
int32_t HostKit::RouteLogLines(int32_t handle) {
  Impl& m = *impl_;
  std::lock_guard<std::recursive_mutex> lock(m.file_lock.mutex);
  const int32_t before = m.log_file.Handle;
  m.log_file.Handle = handle;
  m.log_file.Daily = 0;
  m.log_file.MaxLines = INT32_MAX;
  m.log_file.LineCount = 0;
  return before;
}

void HostKit::ResetLogLineCount() {
  Impl& m = *impl_;
  std::lock_guard<std::recursive_mutex> lock(m.file_lock.mutex);
  m.log_file.LineCount = 0;
}

std::vector<ScreenEntry> HostKit::DrainScreen() {
  std::vector<ScreenEntry> out;
  std::deque<TLogContent*> taken;
  {
    // The swap keeps the lock short: copying and freeing happen after it is released, so logging
    // threads do not wait for them.
    std::lock_guard<std::recursive_mutex> lock(impl_->entries.mutex);
    taken.swap(impl_->entries.entries);
  }
  for (TLogContent* e : taken) {
    out.push_back(ScreenEntry{e->Color, e->Content != nullptr ? e->Content : ""});
    FreeLogContent(e);
  }
  return out;
}

void HostKit::SetServiceRunning(bool running) { impl_->context.ServiceRunning = running ? 1 : 0; }

void HostKit::SetBasePackageFlag(const std::string& flag) {
  // The former text stays in texts until destruction, so a pointer read earlier does not dangle;
  // each call adds one more text.
  impl_->context.BasePackageFlag = impl_->Keep(flag);
}

// Stored as given. The destructor does not release it, so the caller keeps ownership.
void HostKit::SetOdbcConnection(void* hdbc) { impl_->connection.OdbcConnection = hdbc; }

}  // namespace spmorv::kit
