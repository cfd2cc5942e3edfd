// The dialogs of the running application, on Qt's own widgets. Each gives the
// focus back to the control that had it when it closes.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include "ui/dialogs.h"

namespace kelvorin {

class QtDialogs final : public Dialogs {
 public:
  void message_box(std::string_view title, std::string_view text) override;
  void error_box(std::string_view title, std::string_view text) override;
  bool question(std::string_view title, std::string_view text) override;
  void withdraw_question() override;
  std::optional<std::string> choose_file(FileDialogKind kind, std::string_view current) override;
  std::optional<std::string> choose_folder(std::string_view current) override;

 private:
  QPointer<QMessageBox> question_;  // while a question is open
};

}  // namespace kelvorin
