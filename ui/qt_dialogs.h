// The dialogs of the running application, on Qt's own widgets.
#pragma once

#include "ui/dialogs.h"

namespace kelvorin {

class QtDialogs final : public Dialogs {
 public:
  void message_box(std::string_view title, std::string_view text) override;
  void error_box(std::string_view title, std::string_view text) override;
  bool question(std::string_view title, std::string_view text) override;
  std::optional<std::string> choose_file(FileDialogKind kind, std::string_view current) override;
};

}  // namespace kelvorin
