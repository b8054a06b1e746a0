// The package version check on the stand-in platform database, through the
// check itself and through the export of the real plug-in.
#include "config/version_check.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/service_log.h"
#include "db/db_error.h"
#include "db/db_stored_proc.h"
#include "kit/host_kit.h"
#include "platform/text_encoding.h"
#include "seed_file.h"
#include "seeder.h"
#include "spmorv/spmorv.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"
#include "support/test_databases.h"

namespace spmorv {
namespace {

using test::LogLine;

struct BoxSeen {
  std::string caption;
  std::string text;
};

// Stands in for the real message box and keeps what would have been shown. Entries pile up over
// several checks in one test, so sizes are totals and not per call.
class RecordingBoxes : public OkMessageBox {
 public:
  void Show(const std::string& caption, const std::string& text) override {
    shown.push_back({caption, text});
  }
  std::vector<BoxSeen> shown;
};

// The dates the packages report; nothing stands for a package without a
// row in tsms_packageinfo.
struct PackageDates {
  std::optional<std::string> send, up, up_base;
};

class VersionCheckTest : public test::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A skip in the base SetUp merely returns from it, so each derived SetUp must ask again before
    // it uses the databases.
    if (IsSkipped()) return;
    kit::HostOptions o;
    o.platform_connection = dbs_->platform();
    kit_ = std::make_unique<kit::HostKit>(o);
  }

  // Brings tsms_packageinfo to the given state for all three packages, so that a loop can call it
  // once per case without leftovers from the case before.
  void SetDates(const PackageDates& dates) {
    const std::pair<const char*, const std::optional<std::string>*> rows[] = {
        {kSendPackage, &dates.send}, {kUpPackage, &dates.up}, {kUpBasePackage, &dates.up_base}};
    std::string seed = "[tsms_packageinfo]\nc_package | c_publisheddate\n";
    for (const auto& [package, date] : rows) {
      if (date->has_value()) {
        // An empty date still yields a row, with "" as its text; that differs from nullopt, which
        // ends with no row at all.
        seed += std::string(package) + " | \"" + **date + "\"\n";
      } else {
        // The row may come from an earlier case or from the starting data, so leaving it out of
        // the seed would not be enough.
        Exec(*platform_, "delete from tsms_packageinfo where c_package = '" + std::string(package) + "'");
      }
    }
    sim::LoadSeed(sim::ParseSeedFile(seed, LocalDateTime{2026, 1, 1, 0, 0, 0, 0}), *platform_,
                  *gateway_);
  }

  // Takes the package's GetPublishedDate out of the database.
  void DropPublishedDate(const std::string& package) {
    if (IsPostgres()) {
      // On PostgreSQL the package is a schema holding a real function; on the other engine a
      // procedure is a row in morv_procedure, so deleting that row makes it disappear.
      Exec(*platform_, "drop function " + package + ".getpublisheddate");
    } else {
      Exec(*platform_, "delete from morv_procedure where proc_name = '" + package + ".getpublisheddate'");
    }
  }

  // The database's own error for calling a missing GetPublishedDate.
  std::string CallError(const std::string& package) {
    // Makes the failing call directly to learn the engine's own wording, so one expected text fits
    // every engine. Call it after DropPublishedDate: if the procedure still answers, the test is
    // marked failed and the result is empty.
    TDbStoredProc proc(*platform_, package + ".GetPublishedDate");
    proc.AddParameter("p_publishedDate", TDbType::kString, 50, TDbDirection::kOutput);
    try {
      proc.Execute();
    } catch (const DbError& e) {
      return e.what();
    }
    ADD_FAILURE() << package << ".GetPublishedDate still answers";
    return "";
  }

  bool Check(const std::string& base_package_flag = "") {
    // Set before every check, the empty flag included, so a "1" from an earlier case cannot linger
    // in the kit.
    kit_->SetBasePackageFlag(base_package_flag);
    return CheckPackageVersions(*kit_->Context(), *platform_, boxes_);
  }

  // The expected screen after one failure: a single line in the error colour. The text must
  // already be GBK, as the log lines are compared byte for byte.
  static std::vector<LogLine> Red(const std::string& gbk_text) { return {{kLogColorError, gbk_text}}; }

  std::unique_ptr<kit::HostKit> kit_;
  RecordingBoxes boxes_;
};

TEST_P(VersionCheckTest, PackagesFromTheOldestAcceptedDateOnPass) {
  struct Case {
    PackageDates dates;
    const char* flag;
  };
  // Dates compare as text, not as numbers. "2011093" is shorter than "20110929" but passes,
  // because its seventh character '3' is above '2'. The receiving package that the flag does not
  // select is dated 19990101, so asking the wrong one would fail the case.
  const Case cases[] = {
      {{"20110929", "20120101", "19990101"}, ""},
      {{"20120628", "20110929", "19990101"}, "0"},
      {{"201109290", "2011093", "19990101"}, ""},  // a longer text is the greater
      {{"20120101", "19990101", "20120101"}, "1"},  // only the base package is asked
  };
  for (const Case& c : cases) {
    SetDates(c.dates);
    EXPECT_TRUE(Check(c.flag)) << *c.dates.send << " " << c.flag;
    EXPECT_EQ(test::TakeScreen(*kit_), std::vector<LogLine>{});
  }
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_P(VersionCheckTest, SendPackageTooOldFailsWithoutAskingTheReceivingPackage) {
  // Asking a receiving package now would fail loudly.
  DropPublishedDate(kUpPackage);
  DropPublishedDate(kUpBasePackage);
  struct Case {
    std::optional<std::string> date;
    const char8_t* line;
  };
  // "2011092" is a prefix of "20110929" and therefore the smaller text. An empty date and a
  // missing row give the same line, with nothing after the last 为.
  const Case cases[] = {
      {"20110928", u8"SPMORV.dll(1.0.3.3)要求pkg_sms_send的版本为20110929当前pkg_sms_send的版本为20110928,不能运行!"},
      {"2011092", u8"SPMORV.dll(1.0.3.3)要求pkg_sms_send的版本为20110929当前pkg_sms_send的版本为2011092,不能运行!"},
      {"", u8"SPMORV.dll(1.0.3.3)要求pkg_sms_send的版本为20110929当前pkg_sms_send的版本为,不能运行!"},
      {std::nullopt, u8"SPMORV.dll(1.0.3.3)要求pkg_sms_send的版本为20110929当前pkg_sms_send的版本为,不能运行!"},
  };
  for (const Case& c : cases) {
    SetDates({c.date, "20120101", "20120101"});
    // The flag chooses between the receiving packages only, so a sending package that is too old
    // must give the same line with either value.
    for (const char* flag : {"", "1"}) {
      EXPECT_FALSE(Check(flag)) << c.date.value_or("(no row)");
      // Exactly one line is expected on each pass, so the lines of the previous pass must have
      // been taken from the kit by then.
      EXPECT_EQ(test::TakeScreen(*kit_), Red(Gbk(c.line))) << c.date.value_or("(no row)");
    }
  }
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_P(VersionCheckTest, ReceivingPackageTooOldFails) {
  struct Case {
    PackageDates dates;
    const char* flag;
    // These lines use full-width commas and a full-width exclamation mark, with a comma after the
    // required date. The line for pkg_sms_send has ASCII marks and no comma there, so the two
    // formats cannot share one text.
    const char8_t* line;
  };
  // The package not selected is new enough in each case, so a failure can come only from the one
  // the flag points to.
  const Case cases[] = {
      {{"20120628", "20110928", "20120628"}, "",
       u8"SPMORV.dll(1.0.3.3)要求pkg_sms_up的版本为20110929，当前pkg_sms_up的版本为20110928，不能运行！"},
      {{"20120628", "", "20120628"}, "",
       u8"SPMORV.dll(1.0.3.3)要求pkg_sms_up的版本为20110929，当前pkg_sms_up的版本为，不能运行！"},
      {{"20120628", "20120628", std::nullopt}, "1",
       u8"SPMORV.dll(1.0.3.3)要求pkg_sms_up_base的版本为20110929，当前pkg_sms_up_base的版本为，不能运行！"},
      {{"20120628", "20120628", "20110101"}, "1",
       u8"SPMORV.dll(1.0.3.3)要求pkg_sms_up_base的版本为20110929，当前pkg_sms_up_base的版本为20110101，不能运行！"},
      // Only exactly "1" selects the base package.
      {{"20120628", "20110101", "20120628"}, "11",
       u8"SPMORV.dll(1.0.3.3)要求pkg_sms_up的版本为20110929，当前pkg_sms_up的版本为20110101，不能运行！"},
      {{"20120628", "20110101", "20120628"}, " 1",
       u8"SPMORV.dll(1.0.3.3)要求pkg_sms_up的版本为20110929，当前pkg_sms_up的版本为20110101，不能运行！"},
  };
  for (const Case& c : cases) {
    SetDates(c.dates);
    EXPECT_FALSE(Check(c.flag)) << c.flag;
    EXPECT_EQ(test::TakeScreen(*kit_), Red(Gbk(c.line))) << c.flag;
  }
  EXPECT_TRUE(boxes_.shown.empty());
}

// A package that cannot be asked is reported in a box as well as in the log, unlike one that is
// merely too old. No dates are set, so the test relies on the starting data being new enough for
// the sending package.
TEST_P(VersionCheckTest, MissingBasePackageIsShownAndLogged) {
  DropPublishedDate(kUpBasePackage);
  const std::string text = Gbk(u8"获取pkg_sms_up_base包的版本信息出错：") + CallError(kUpBasePackage);
  EXPECT_FALSE(Check("1"));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].caption, Gbk(u8"提示"));
  EXPECT_EQ(boxes_.shown[0].text, text);
  EXPECT_EQ(test::TakeScreen(*kit_), Red(text));

  // pkg_sms_up is still there for any other flag.
  EXPECT_TRUE(Check(""));
  // The total is still one: the passing check added no box.
  EXPECT_EQ(boxes_.shown.size(), 1u);
}

TEST_P(VersionCheckTest, UnreadableSendPackageIsShownAndLoggedAndStopsTheCheck) {
  DropPublishedDate(kSendPackage);
  // With the receiving package gone too, a check that carried on would add a second box and a
  // second line, which the counts below would catch.
  DropPublishedDate(kUpPackage);
  const std::string text = Gbk(u8"获取pkg_sms_send包的版本信息出错：") + CallError(kSendPackage);
  EXPECT_FALSE(Check());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].caption, Gbk(u8"提示"));
  EXPECT_EQ(boxes_.shown[0].text, text);
  EXPECT_EQ(test::TakeScreen(*kit_), Red(text));
}

SPMORV_FOR_EACH_ENGINE(VersionCheckTest);

// The export as the host calls it, with the host's own open connection.
// No display is offered, so the boxes are not attempted: only the log
// tells.
class VersionExportTest : public VersionCheckTest {
 protected:
  void SetUp() override {
    VersionCheckTest::SetUp();
    if (IsSkipped()) return;
    // The value is copied into saved before unsetenv, since the pointer from getenv need not stay
    // valid after the environment changes. A variable that was not set leaves saved empty.
    for (auto& [name, saved] : display_env_) {
      if (const char* value = std::getenv(name)) saved = value;
      unsetenv(name);
    }
    // MORV_HOME points to the temporary directory just while dlopen runs, so the code that the
    // library executes on loading sees it and later code does not.
    setenv("MORV_HOME", home_.path().c_str(), 1);
    plugin_ = dlopen(SPMORV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    unsetenv("MORV_HOME");
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_NE(plugin_, nullptr) << dlerror();
    check_ = reinterpret_cast<CheckFn*>(dlsym(plugin_, "CheckSPMORVVersion"));
    ASSERT_NE(check_, nullptr);
    // Lends the fixture's open handle to the kit, so the export sees the rows that SetDates writes
    // through platform_.
    kit_->SetOdbcConnection(platform_->Handle());
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when the library may never have been
    // loaded. After dlclose, check_ points nowhere and must not be called.
    if (plugin_ != nullptr) dlclose(plugin_);
    for (auto& [name, saved] : display_env_) {
      // Variables that were unset at the start stay unset instead of becoming empty strings.
      if (saved) setenv(name, saved->c_str(), 1);
    }
    VersionCheckTest::TearDown();
  }

  using CheckFn = SPMORV_BOOL(intptr_t, THostContext*);
  static constexpr intptr_t kHostWindow = 0x4c0012;

  test::TempDir home_;
  std::pair<const char*, std::optional<std::string>> display_env_[2] = {{"DISPLAY", {}},
                                                                       {"QT_QPA_PLATFORM", {}}};
  void* plugin_ = nullptr;
  CheckFn* check_ = nullptr;
};

TEST_P(VersionExportTest, ChecksThePackagesOnTheHostsConnection) {
  SetDates({"20110929", "20120101", "19990101"});
  EXPECT_EQ(check_(kHostWindow, kit_->Context()), 1);
  EXPECT_EQ(test::TakeScreen(*kit_), std::vector<LogLine>{});

  SetDates({"20110928", "20120101", "19990101"});
  EXPECT_EQ(check_(kHostWindow, kit_->Context()), 0);
  EXPECT_EQ(test::TakeScreen(*kit_),
            Red(Gbk(u8"SPMORV.dll(1.0.3.3)要求pkg_sms_send的版本为20110929当前pkg_sms_send的版本为20110928,不能运行!")));

  // The host's connection is only borrowed: it still works afterwards.
  EXPECT_EQ(Scalar(*platform_, "select count(*) from tsms_packageinfo"), "3");
}

TEST_P(VersionExportTest, MissingBasePackageIsLogged) {
  kit_->SetBasePackageFlag("1");
  DropPublishedDate(kUpBasePackage);
  const std::string text = Gbk(u8"获取pkg_sms_up_base包的版本信息出错：") + CallError(kUpBasePackage);
  EXPECT_EQ(check_(kHostWindow, kit_->Context()), 0);
  EXPECT_EQ(test::TakeScreen(*kit_), Red(text));
}

TEST_P(VersionExportTest, NoConnectionOrNoContextFails) {
  kit_->SetOdbcConnection(nullptr);
  EXPECT_EQ(check_(kHostWindow, kit_->Context()), 0);
  const std::vector<LogLine> lines = test::TakeScreen(*kit_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, kLogColorError);
  // Only the start is compared, because the rest is an error text for the missing connection that
  // the test does not fix. The sending package is named since it is asked first.
  EXPECT_EQ(lines[0].second.rfind(Gbk(u8"获取pkg_sms_send包的版本信息出错："), 0), 0u) << lines[0].second;

  // Without a context there is no kit to log to, so the result is all that can be checked.
  EXPECT_EQ(check_(kHostWindow, nullptr), 0);
}

// TEST_P ties a test to the fixture it names, so the derived fixture does not repeat the tests of
// VersionCheckTest and needs its own line here.
SPMORV_FOR_EACH_ENGINE(VersionExportTest);

}  // namespace
}  // namespace spmorv
