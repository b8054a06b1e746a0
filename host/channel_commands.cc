/*
 * Carries out one channel command on an INI file through the dialog's own model, so edits from the
 * command line meet the model's rules. RunChannelCommand checks the words, builds store, prompts
 * and model, finds or adds the record, lets ApplyKey fill the model's fields and commits with Ok.
 * Words arrive in UTF-8 while the model's text is GBK, so conversion happens on the way in and
 * again when printing. The exit code is 0 on success, 1 when Ok refuses or an exception arrives,
 * and 2 for a usage error.
 */
#include "channel_commands.h"

#include <exception>
#include <optional>

#include "config/channel_dialog_model.h"
#include "config/ini_number.h"
#include "config/morv_config.h"
#include "config/odbc_connection_fields.h"
#include "host_text.h"
#include "platform/text_encoding.h"
#include "shared_gateways.h"

namespace spmorv::host {
namespace {

// The dialog's boxes on standard error. Delete's question is answered by
// the command itself: "delete N" is the operator's Yes.
class StderrPrompts : public ChannelDialogPrompts {
 public:
  explicit StderrPrompts(std::FILE* err) : err_(err) {}
  // Holds for whatever question the model asks, not just the one about deleting.
  bool AskYesNo(const std::string&) override { return true; }
  // Warnings and notices are printed and the command goes on; whether it failed is decided by the
  // result of Ok.
  void Warn(const std::string& caption, const std::string& text) override { Print(caption, text); }
  void Inform(const std::string& caption, const std::string& text) override { Print(caption, text); }
  void ShowError(const std::string& text) override {
    std::fprintf(err_, "morvhost: %s\n", GbkToUtf8(text).c_str());
  }

 private:
  void Print(const std::string& caption, const std::string& text) {
    std::fprintf(err_, "morvhost: %s: %s\n", GbkToUtf8(caption).c_str(), GbkToUtf8(text).c_str());
  }
  // Borrowed from the caller and not closed here.
  std::FILE* err_;
};

std::string Flag(bool b) { return b ? "1" : "0"; }

// A record as `show` prints it: MORV.ini's keys in the file's order, the
// connection's passwords masked.
void PrintRecord(const TSPMORVItem& r, std::FILE* out) {
  // The pairs own their strings, since most values are temporaries made by the conversions.
  const std::pair<const char*, std::string> keys[] = {
      {"PipeNO", FormatIniInteger(r.PipeNO)},
      {"PipeName", GbkToUtf8(r.PipeName)},
      {"ConnStr", GbkToUtf8(MaskPasswords(r.ConnStr))},
      {"UseSend", Flag(r.UseSend)},
      {"UseReceive", Flag(r.UseReceive)},
      {"ProcessFail", Flag(r.ProcessFail)},
      {"SendThreadCnt", FormatIniInteger(r.SendThreadCnt)},
      {"UseLong", FormatIniInteger(r.UseLong)},
      {"SendMobile", Flag(r.SendMobile)},
      {"SendUnicome", Flag(r.SendUnicome)},
      {"SendTelecom", Flag(r.SendTelecom)},
      {"QueueLength", FormatIniInteger(r.QueueLength)},
      {"FetchCnt", FormatIniInteger(r.FetchCnt)},
      {"FetchSep", FormatIniInteger(r.FetchSep)},
      {"ProductID", FormatIniInteger(r.ProductID)},
      {"SourceNum", GbkToUtf8(r.SourceNum)},
      {"NeedReport", Flag(r.NeedReport)},
      {"UpSMSSeq", FormatIniInteger(r.UpSMSSeq.load())},
      {"SendType", FormatIniInteger(r.SendType)},
      {"branchcode", GbkToUtf8(r.branchcode)},
  };
  for (const auto& [key, value] : keys) std::fprintf(out, "%s=%s\n", key, value.c_str());
}

// Matching is case-sensitive, so "YES" is refused. On false *out keeps its old value.
bool ParseFlag(const std::string& v, bool* out) {
  if (v == "1" || v == "yes" || v == "true") {
    *out = true;
  } else if (v == "0" || v == "no" || v == "false") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

// What the edits' key filter lets through: typed into the dialog, other
// characters would never reach the field.
bool PassesFilter(const std::string& v, bool (*accepts)(char32_t)) {
  // Only ASCII characters are put to the filter; the bytes of a multi-byte UTF-8 character pass,
  // as does an empty value. The unsigned type matters: as signed char those bytes would be
  // negative and count as below 0x80.
  for (unsigned char c : v)
    if (c < 0x80 && !accepts(c)) return false;
  return true;
}

// Writes KEY=VALUE into the dialog's fields (or the record's UpSMSSeq, the
// one key without a control that an operator must be able to set). False
// with the reason in *error.
bool ApplyKey(const std::string& word, const TSPMORVItem& current, ChannelDialogModel* model,
              std::string* error) {
  // Only the first '=' separates, so "ConnStr=DSN=a;UID=b" gives the key ConnStr and the value
  // "DSN=a;UID=b". An '=' at the start means an empty key and is refused.
  const auto eq = word.find('=');
  if (eq == std::string::npos || eq == 0) {
    *error = "'" + MaskPasswords(word) + "' is not KEY=VALUE";
    return false;
  }
  const std::string key = word.substr(0, eq);
  const std::string value = word.substr(eq + 1);
  ChannelFields& f = model->Fields();
  // Returns false so that a branch can set the reason and leave in one statement. The value is
  // masked because it may contain a password.
  auto refuse = [&](const std::string& why) {
    *error = key + ": '" + MaskPasswords(value) + "' " + why;
    return false;
  };
  // The field receives the text as typed; turning it into a number is left to the model.
  auto number = [&](std::string* field) {
    if (!PassesFilter(value, NumberEditAccepts)) return refuse("is not a number (the field takes digits only)");
    *field = value;
    return true;
  };
  auto flag = [&](bool* field) { return ParseFlag(value, field) ? true : refuse("is not 1 or 0"); };
  // Stored in GBK exactly, or refused: never a "?" in the file. The value
  // itself is not repeated (it may be a connection string).
  std::string gbk;
  // Runs before the key is looked at, so a text fault is reported even for an unknown key. The
  // offset counts from 0 and the message from 1.
  if (const std::optional<TextFault> fault = FindTextFault(value)) {
    *error = key + ": " +
             DescribeTextFault(*fault, "byte " + std::to_string(fault->offset + 1) + " of the value", key != "ConnStr");
    return false;
  }
  Utf8ToGbkExact(value, &gbk);
  if (key == "PipeName") {
    f.pipe_name = gbk;
  } else if (key == "ConnStr") {
    // A password shown masked and given back as it was keeps its value.
    f.conn_str = RestoreMaskedPasswords(gbk, current.ConnStr);
  } else if (key == "UseSend") {
    return flag(&f.use_send);
  } else if (key == "UseReceive") {
    return flag(&f.use_receive);
  } else if (key == "SendMobile") {
    return flag(&f.send_mobile);
  } else if (key == "SendUnicome") {
    return flag(&f.send_unicome);
  } else if (key == "SendTelecom") {
    return flag(&f.send_telecom);
  } else if (key == "SendThreadCnt") {
    return number(&f.thread_cnt);
  } else if (key == "QueueLength") {
    return number(&f.queue_max);
  } else if (key == "FetchCnt") {
    return number(&f.fetch_cnt);
  } else if (key == "FetchSep") {
    return number(&f.fetch_sep);
  } else if (key == "ProductID") {
    return number(&f.product_id);
  } else if (key == "branchcode") {
    if (value.size() > 200) return refuse("is longer than the field's 200 characters");
    // The branch code is kept as text but takes the digits filter, so leading zeros as in "001"
    // are still there when it reaches the field.
    return number(&f.branchcode);
  } else if (key == "SourceNum") {
    if (!PassesFilter(value, SourceNumEditAccepts)) return refuse("has an apostrophe, which the field refuses");
    f.source_num = gbk;
  } else if (key == "UseLong") {
    // All three switches are set from the one mask, so a missing bit turns its carrier off: 5 is 1
    // + 4 and gives mobile and telecom on, unicom off. An empty value is refused and not read as
    // 0.
    const std::optional<int32_t> mask = value.empty() ? std::nullopt : ParseIniInteger(value);
    if (!mask || *mask < 0 || *mask > 7) return refuse("is not 0 to 7 (1 mobile, 2 unicom, 4 telecom)");
    f.long_mobile = (*mask & 1) != 0;
    f.long_unicom = (*mask & 2) != 0;
    f.long_telecom = (*mask & 4) != 0;
  } else if (key == "SendType") {
    if (value == "1") {
      f.send_type = SendTypeChoice::kMixed;
    } else if (value == "3") {
      f.send_type = SendTypeChoice::kOthersOnly;
    } else {
      return refuse("is not 1 (mixed) or 3 (others only), the dialog's choices");
    }
  } else if (key == "UpSMSSeq") {
    const std::optional<int32_t> seq = value.empty() ? std::nullopt : ParseIniInteger(value);
    if (!seq) return refuse("is not a whole number");
    // Goes to the model's selected record and not through Fields(), so a record must have been
    // selected or added first.
    model->SetSelectedUpSMSSeq(*seq);
  } else if (key == "PipeNO" || key == "ProcessFail" || key == "NeedReport") {
    *error = key + " is not edited: the dialog keeps it as it is";
    return false;
  } else {
    *error = "unknown key '" + key + "' (the keys of MORV.ini)";
    return false;
  }
  return true;
}

// The entry of channel number `word`; -1 with the reason in *error.
int FindChannel(const ChannelDialogModel& model, const std::string& word, std::string* error) {
  const std::optional<int32_t> no = ParseIniInteger(word);
  // Parsing alone is not enough: the word may hold only digits and minus signs, so a form like
  // "0x0B" is refused whatever the parser makes of it.
  if (!no || word.find_first_not_of("0123456789-") != std::string::npos) {
    *error = "'" + MaskPasswords(word) + "' is not a channel number";
    return -1;
  }
  int found = -1;
  // The scan does not stop at the first match. If two records both have number 11, the result is
  // -1 and neither is touched, because the command could not tell which one was meant.
  for (int i = 0; i < model.EntryCount(); ++i) {
    if (model.EntryRecord(i).PipeNO != *no) continue;
    if (found >= 0) {
      *error = "more than one channel has the number " + word + " (PipeNO in MORV.ini)";
      return -1;
    }
    found = i;
  }
  if (found < 0) *error = "no channel has the number " + word;
  return found;
}

}  // namespace

// Looks at the verb alone, so "set" without further words also counts as an edit;
// RunChannelCommand checks the arguments.
bool ChannelCommandEdits(const std::vector<std::string>& words) {
  return !words.empty() && (words[0] == "add" || words[0] == "set" || words[0] == "delete");
}

int RunChannelCommand(const std::vector<std::string>& words, const std::string& ini_path,
                      const THostContext* context, std::FILE* out, std::FILE* err) {
  auto usage = [&](const std::string& what) {
    std::fprintf(err, "morvhost: channels: %s\n", what.c_str());
    return 2;
  };
  const std::string verb = words.empty() ? "" : words[0];
  // The count includes the verb: "set 11 FetchCnt=500" is three words. An unknown verb gets 2
  // here, but the next test turns it away.
  const size_t needed = verb == "list" || verb == "add" ? 1 : verb == "set" ? 3 : 2;
  if (verb != "list" && verb != "show" && verb != "add" && verb != "set" && verb != "delete")
    return usage("list, show N, add [KEY=VALUE...], set N KEY=VALUE... or delete N");
  // Only add and set accept more words than needed, so "delete 11 12" is refused as a whole.
  if (words.size() < needed || ((verb == "list" || verb == "show" || verb == "delete") && words.size() > needed))
    return usage("wrong arguments for '" + verb + "'");

  try {
    // Built inside the try, so an exception from opening the store becomes exit code 1. The model
    // is given pointers to the store and the prompts; being declared last, it is destroyed first.
    TSPMORVConfig store(ini_path);
    StderrPrompts prompts(err);
    ChannelDialogModel model(&store, context, &prompts);
    if (verb == "list") {
      if (model.EntryCount() == 0) std::fprintf(out, "(no channel configured in %s)\n", ini_path.c_str());
      for (int i = 0; i < model.EntryCount(); ++i) {
        const TSPMORVItem& r = model.EntryRecord(i);
        std::fprintf(out, "%-6d send %-3s receive %-3s %s\n", r.PipeNO, r.UseSend ? "yes" : "no",
                     r.UseReceive ? "yes" : "no", GbkToUtf8(r.PipeName).c_str());
      }
      return 0;
    }
    std::string error;
    int index = -1;
    if (verb == "add") {
      model.Add();
      // The index is taken from the model's selection after Add, so the new record goes through
      // the same steps as an existing one.
      index = model.Selected();
    } else {
      index = FindChannel(model, words[1], &error);
      if (index < 0) return usage(error);
      // ApplyKey and Delete name no record and work on the selection, so this has to come before
      // them.
      model.Select(index);
    }
    if (verb == "show") {
      PrintRecord(model.EntryRecord(index), out);
      // Leaves before Ok, so showing a record commits nothing.
      return 0;
    }
    if (verb == "delete") {
      model.Delete();
    } else {
      // A copy and not a reference: masked passwords are restored from the record as it stood
      // before any word was applied.
      const TSPMORVItem current = model.EntryRecord(index);
      // KEY=VALUE words start at 1 for add and at 2 for set, after the channel number. The first
      // refused word returns before Ok, so the words applied ahead of it are not committed either.
      for (size_t i = verb == "add" ? 1 : 2; i < words.size(); ++i)
        if (!ApplyKey(words[i], current, &model, &error)) return usage(error);
    }
    // The one commit point for add, set and delete. Nothing is printed here, as the model has the
    // prompts for its messages.
    if (!model.Ok()) return 1;
    if (verb == "delete") {
      // Uses the operator's own word, because the index no longer stands for the deleted record.
      std::fprintf(out, "deleted channel %s\n", words[1].c_str());
    } else {
      // What was stored, as the number rules made it.
      PrintRecord(model.EntryRecord(index), out);
      // The edit has already been accepted by now, so these warnings leave the exit code at 0.
      for (const std::string& warning : SharedGatewayWarnings(store.List()))
        std::fprintf(err, "morvhost: %s\n", warning.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(err, "morvhost: %s\n", e.what());
    return 1;
  }
}

}  // namespace spmorv::host
