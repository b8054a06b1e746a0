// Answers the modal windows a test opens. While a test runs, every modal
// window that appears is handed to the next scripted answer; one with no
// answer left is recorded as unexpected and closed, so no test can hang.
#ifndef SPMORV_TESTS_UI_MODAL_ANSWERER_H_
#define SPMORV_TESTS_UI_MODAL_ANSWERER_H_

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace spmorv::test {

// What a message box said.
struct BoxSeen {
  QMessageBox::Icon icon;
  QString caption;
  QString text;
};

class ModalAnswerer {
 public:
  ModalAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  // The next message box: record it and press `button`.
  void PressOnNextBox(QMessageBox::StandardButton button) {
    answers_.push_back([this, button](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) {
        unexpected.push_back(std::string("expected a message box, got ") + w->metaObject()->className());
        w->close();
        return;
      }
      boxes.push_back({box->icon(), box->windowTitle(), box->text()});
      box->button(button)->click();
    });
  }

  // The next modal window of any kind goes to `answer`.
  void Then(std::function<void(QWidget*)> answer) { answers_.push_back(std::move(answer)); }

  bool AllAnswered() const { return answers_.empty(); }

  std::vector<BoxSeen> boxes;
  std::vector<std::string> unexpected;

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == handled_ || !modal->isVisible()) return;
    handled_ = modal;
    if (answers_.empty()) {
      unexpected.push_back(modal->metaObject()->className() + std::string(": ") +
                           modal->windowTitle().toStdString());
      modal->close();
      return;
    }
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    answer(modal);
  }

  QTimer timer_;
  QPointer<QWidget> handled_;
  std::deque<std::function<void(QWidget*)>> answers_;
};

}  // namespace spmorv::test

#endif  // SPMORV_TESTS_UI_MODAL_ANSWERER_H_
