// What only SPMORV.dll has: the exports by ordinal, undecorated names, and
// MORV.ini beside the executable. The rest of the exports' cases are those
// of tests/SPMORV/exports_test.cc, built into this host too.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/loaded_plugin.h"
#include "support/temp_dir.h"

namespace spmorv {
namespace {

using test::LoadedPlugin;
using test::TempDir;
using test::WriteFileOrDie;

TEST(WinExportsTest, EveryExportIsAtItsOrdinal) {
  TempDir home;
  LoadedPlugin plugin(home.path());
  ASSERT_TRUE(plugin.loaded()) << plugin.load_error();
  for (int ordinal = 1; ordinal <= 19; ++ordinal) {
    const char* name = test::kExportNames[ordinal - 1];
    EXPECT_EQ(plugin.ByOrdinal(ordinal), plugin.Symbol(name)) << name << " is not at ordinal " << ordinal;
  }
  EXPECT_EQ(plugin.ByOrdinal(20), nullptr);
  // The C convention leaves the names undecorated.
  EXPECT_EQ(plugin.Symbol("_GetSPMORVVersion"), nullptr);
  EXPECT_EQ(plugin.Symbol("GetSPMORVVersion@4"), nullptr);
}

TEST(WinExportsTest, WithoutMorvHomeTheFileBesideTheExecutableIsRead) {
  const std::string ini = test::ExecutableFolder() + "MORV.ini";
  if (std::filesystem::exists(ini)) GTEST_SKIP() << ini << " belongs to someone else";
  WriteFileOrDie(ini, "[PipeSet0]\r\nPipeNO=5\r\nPipeName=beside\r\nUseSend=1\r\nUseReceive=1\r\n");
  std::string pipes;
  {
    LoadedPlugin plugin("");
    pipes = plugin.Pipes();
  }
  std::filesystem::remove(ini);
  EXPECT_EQ(pipes, "5,beside");
}

}  // namespace
}  // namespace spmorv
