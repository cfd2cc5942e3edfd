/*
 * Ties the forms, Qt's event loop and the dialogs together. Forms are adopted first, then Run
 * shows the main one and blocks until MainFormClosed ends the loop. Exceptions are turned into
 * text here and go to the error box under the application's title.
 */
#include "ui/application.h"

#include <QApplication>

#include "ui/app_title.h"
#include "ui/exceptions.h"
#include "ui/form.h"

namespace kelvorin {

TApplication::TApplication(std::string title, std::unique_ptr<Dialogs> dialogs)
    : title_(std::move(title)), dialogs_(std::move(dialogs)) {}

// Forms are QWidgets: they go before the QApplication that the caller keeps.
TApplication::~TApplication() = default;

void TApplication::adopt(std::unique_ptr<TForm> form) {
  // Non-owning: the pointer stays valid because forms_ holds the form until the application object
  // is destroyed.
  if (main_form_ == nullptr) main_form_ = form.get();
  forms_.push_back(std::move(form));
}

int TApplication::Run() {
  if (main_form_ == nullptr) return 0;
  main_form_->show();
  return QApplication::exec();
}

void TApplication::MessageBox(std::string_view text) {
  dialogs_->message_box(title_, text);
}

void TApplication::ShowException(std::string_view message) {
  dialogs_->error_box(title_, exception_display_text(message));
}

void TApplication::ShowException(std::string_view message, std::string_view reason) {
  std::string text = exception_display_text(message);
  // The reason goes on its own line as given, with no full stop added.
  if (!reason.empty()) text.append("\n").append(reason);
  dialogs_->error_box(title_, text);
}

// Rethrowing is how the stored exception's type is recovered. The pointer must not be null, which
// rethrow_exception does not allow.
void TApplication::HandleException(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    ShowException(e.Message());
  } catch (...) {
    ShowException("");
  }
}

void TApplication::MainFormClosed() {
  QApplication::quit();
}

}  // namespace kelvorin
