// The application object: the title, the forms it owns, the message loop, the
// message box and the exception display.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialogs.h"

namespace kelvorin {

class TForm;

class TApplication {
 public:
  // A QApplication must exist for as long as this object does.
  TApplication(std::string title, std::unique_ptr<Dialogs> dialogs);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The start-up call: the program registers no initialisation.
  void Initialize() {}

  // Constructs a form owned by the application; the first becomes the main form.
  template <class Form>
  Form* CreateForm() {
    auto form = std::make_unique<Form>(*this);
    Form* created = form.get();
    adopt(std::move(form));
    return created;
  }

  // Shows the main form and dispatches input until the main form is closed;
  // returns the exit code: 0, or what the window ended the loop with.
  int Run();

  const std::string& Title() const { return title_; }
  TForm* MainForm() const { return main_form_; }
  Dialogs& dialogs() { return *dialogs_; }
  void set_dialogs(std::unique_ptr<Dialogs> dialogs) { dialogs_ = std::move(dialogs); }

  // A modal box with the text and one "OK" button, captioned with the title.
  void MessageBox(std::string_view text);
  // The exception display: the error box with the message and its ".".
  void ShowException(std::string_view message);
  // The same with a line below it saying what failed (a file and the error).
  void ShowException(std::string_view message, std::string_view reason);
  // Shows an exception that escaped a handler or the start-up: the message of
  // an Exception, an empty message for any other exception.
  void HandleException(const std::exception_ptr& error);

  // Called by the main form when it closes: ends Run.
  void MainFormClosed();

 private:
  void adopt(std::unique_ptr<TForm> form);

  std::string title_;
  std::unique_ptr<Dialogs> dialogs_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
};

}  // namespace kelvorin
