// The modal boxes and file dialogs of the application, behind one interface so
// that tests answer them without a modal window. Texts and paths are bytes:
// UTF-8 texts, and paths as the file system spells them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvorin {

enum class FileDialogKind { kOpen, kSave };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A modal box with the text, no icon and one "OK" button.
  virtual void message_box(std::string_view title, std::string_view text) = 0;
  // A modal box with the text, the error icon and one "OK" button.
  virtual void error_box(std::string_view title, std::string_view text) = 0;
  // A modal box with the text and the buttons "Yes" and "No"; true for Yes.
  // No is the default, so that Return does not take the risky answer.
  virtual bool question(std::string_view title, std::string_view text) = 0;
  // Closes the question that is open, if any, as if No were chosen: what it
  // asked about has ended meanwhile.
  virtual void withdraw_question() = 0;
  // The full path of the file the user confirms, nothing when cancelled.
  // `current` is offered as the initial choice when it is not empty: the
  // dialog starts in its folder with its name typed; a `current` ending in
  // "/" is a folder to start in with no name typed.
  virtual std::optional<std::string> choose_file(FileDialogKind kind, std::string_view current) = 0;
  // The full path of the folder the user confirms, starting in `current`;
  // nothing when cancelled.
  virtual std::optional<std::string> choose_folder(std::string_view current) = 0;
};

}  // namespace kelvorin
