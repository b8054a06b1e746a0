// morvhost loads the real plug-in and reports what it says.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace spmorv {
namespace {

std::string RunMorvhost(const std::string& args, int* status) {
  const std::string cmd = std::string(MORVHOST_PATH) + " --lib " + SPMORV_PLUGIN_PATH + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  while (p != nullptr && std::fgets(buf.data(), buf.size(), p) != nullptr) out += buf.data();
  *status = p != nullptr ? pclose(p) : -1;
  return out;
}

TEST(MorvhostTest, PrintsVersionAndChannels) {
  test::TempDir home;
  test::WriteFileOrDie(home.File("MORV.ini"),
                       "[PipeSet0]\r\nPipeNO=1\r\nPipeName=\xcd\xa8\xb5\xc0\r\nUseSend=1\r\n"
                       "[PipeSet1]\r\nPipeNO=2\r\nPipeName=B\r\n");
  int status = 0;
  EXPECT_EQ(RunMorvhost("version", &status), "1.0.3.3;20120628\n");
  EXPECT_EQ(status, 0);
  const std::string pipes = RunMorvhost("--home " + home.path() + " pipes", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(pipes.find("send: yes  receive: no"), std::string::npos) << pipes;
  EXPECT_NE(pipes.find("1      \xe9\x80\x9a\xe9\x81\x93"), std::string::npos) << pipes;  // 通道
  EXPECT_NE(pipes.find("2      B"), std::string::npos) << pipes;
}

TEST(MorvhostTest, RefusesUnknownCommandsAndMissingLibraries) {
  int status = 0;
  EXPECT_NE(RunMorvhost("frobnicate", &status).find("unknown command"), std::string::npos);
  EXPECT_NE(status, 0);
  const std::string out = RunMorvhost("--lib /nonexistent/libSPMORV.so version", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(RunMorvhost("--help", &status).find("usage: morvhost"), std::string::npos);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace spmorv
