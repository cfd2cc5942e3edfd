// Start-up: the application, its one window and the message loop.
#include <QApplication>
#include <QFile>
#include <exception>
#include <memory>

#include "ui/Unit1.h"
#include "ui/app_title.h"
#include "ui/application.h"
#include "ui/qt_dialogs.h"

int main(int argc, char* argv[]) {
  QApplication qt(argc, argv);
  kelvorin::TApplication Application(
      kelvorin::application_title(
          QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString()),
      std::make_unique<kelvorin::QtDialogs>());
  try {
    Application.Initialize();
    [[maybe_unused]] kelvorin::TForm1* Form1 = Application.CreateForm<kelvorin::TForm1>();
    Application.Run();
  } catch (...) {
    Application.HandleException(std::current_exception());
  }
  return 0;
}
