// For tests: dialogs that record what the window shows and answer the file
// dialogs from a prepared list, without a modal window.
#pragma once

#include <QByteArray>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/dialogs.h"

namespace kelvorin {

struct ShownBox {
  enum Kind { kMessage, kError, kQuestion } kind;
  std::string title;
  std::string text;
  bool operator==(const ShownBox&) const = default;
};

struct OfferedFile {
  FileDialogKind kind;
  std::string current;
  bool operator==(const OfferedFile&) const = default;
};

// The failure text of Qt Test comparisons of shown boxes.
inline char* toString(const std::vector<ShownBox>& boxes) {
  QByteArray text;
  for (const ShownBox& box : boxes) {
    text += box.kind == ShownBox::kMessage ? "\nmessage ["
            : box.kind == ShownBox::kError ? "\nerror ["
                                           : "\nquestion [";
    text += QByteArray::fromStdString(box.title) + "] " + QByteArray::fromStdString(box.text);
  }
  return qstrdup(text.constData());
}

class RecordingDialogs final : public Dialogs {
 public:
  void message_box(std::string_view title, std::string_view text) override {
    boxes.push_back({ShownBox::kMessage, std::string(title), std::string(text)});
    if (on_box) on_box();
  }
  void error_box(std::string_view title, std::string_view text) override {
    boxes.push_back({ShownBox::kError, std::string(title), std::string(text)});
    if (on_box) on_box();
  }
  bool question(std::string_view title, std::string_view text) override {
    boxes.push_back({ShownBox::kQuestion, std::string(title), std::string(text)});
    asking_ = true;
    withdrawn_ = false;
    if (while_asking) while_asking();
    asking_ = false;
    if (withdrawn_) return false;
    if (replies.empty()) return false;  // nothing prepared: the user says No
    const bool reply = replies.front();
    replies.pop_front();
    return reply;
  }
  void withdraw_question() override {
    if (!asking_ || withdrawn_) return;
    withdrawn_ = true;
    ++withdrawals;
  }
  std::optional<std::string> choose_file(FileDialogKind kind, std::string_view current) override {
    offered.push_back({kind, std::string(current)});
    if (answers.empty()) return std::nullopt;  // nothing prepared: the user cancels
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }

  std::optional<std::string> choose_folder(std::string_view current) override {
    offered_folders.emplace_back(current);
    if (folder_answers.empty()) return std::nullopt;
    auto answer = std::move(folder_answers.front());
    folder_answers.pop_front();
    return answer;
  }

  std::vector<ShownBox> boxes;
  std::vector<OfferedFile> offered;
  std::deque<std::optional<std::string>> answers;  // nullopt: cancel
  std::vector<std::string> offered_folders;
  std::deque<std::optional<std::string>> folder_answers;  // nullopt: cancel
  std::deque<bool> replies;                               // to questions: true for Yes
  // Runs while a message or error box is open, to look at the window behind it.
  std::function<void()> on_box;
  // Runs while a question is open, as the user's time to answer it.
  std::function<void()> while_asking;
  int withdrawals = 0;  // questions closed by the window, not answered

 private:
  bool asking_ = false;
  bool withdrawn_ = false;
};

// The main window of an application titled "Kelvorin" whose dialogs record.
class TestWindow {
 public:
  TestWindow()
      : dialogs_(new RecordingDialogs),
        application_("Kelvorin", std::unique_ptr<Dialogs>(dialogs_)),
        form_(*application_.CreateForm<TForm1>()) {}

  RecordingDialogs& dialogs() { return *dialogs_; }
  TApplication& application() { return application_; }
  TForm1& form() { return form_; }

 private:
  RecordingDialogs* dialogs_;  // owned by the application
  TApplication application_;
  TForm1& form_;
};

}  // namespace kelvorin
