// dialog_screenshot: the real channel dialog (and the ODBC connection
// dialog) on sample channels, captured from the X server it runs on.
//
//   xvfb-run -a -s "-screen 0 800x700x24" dialog_screenshot CHANNELS.png ODBC.png
//
// The pictures are taken from the screen itself (the root window), so they
// show what the display shows, fonts and all.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "common/encrypt.h"
#include "config/morv_config.h"
#include "platform/text_encoding.h"
#include "support/temp_dir.h"
#include "ui/channel_dialog.h"
#include "ui/odbc_connection_dialog.h"

namespace {

bool Capture(QWidget* window, const char* path) {
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) return false;
  QTest::qWait(500);  // let the first paint reach the screen
  const QRect frame = window->frameGeometry();
  const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  return shot.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dialog_screenshot CHANNELS.png ODBC.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  using spmorv::Gbk;
  spmorv::test::TempDir home;
  spmorv::TSPMORVConfig config(home.File("MORV.ini"), spmorv::kDefaultScrambleKey);
  const char* names[] = {"上海移动网关", "北京联通网关", "广州电信网关"};
  for (int i = 0; i < 3; ++i) {
    spmorv::TSPMORVItem* r = config.List().Add();
    r->PipeNO = i + 1;
    r->PipeName = Gbk(reinterpret_cast<const char8_t*>(names[i]));
    r->ConnStr = "DSN=gateway" + std::to_string(i + 1) + ";UID=sp;PWD=secret;";
    r->UseSend = true;
    r->UseReceive = i == 0;
    r->SendThreadCnt = 2;
    r->UseLong = 1;
    r->SendMobile = true;
    r->SendUnicome = i != 0;
    r->QueueLength = 5000;
    r->FetchCnt = 500;
    r->FetchSep = 3;
    r->ProductID = 401;
    r->SourceNum = "10657";
    r->SendType = 1;
    r->branchcode = "0010";
  }
  THostContext context{};
  spmorv::TfrmMORVSet dialog(&config, &context);
  if (!Capture(&dialog, argv[1])) return 1;
  spmorv::OdbcConnectionDialog odbc(
      "DRIVER={PostgreSQL Unicode};Server=10.0.0.1;Database=gateway;UID=sp;PWD=secret;Port=5432;",
      nullptr);
  if (!Capture(&odbc, argv[2])) return 1;
  return 0;
}
