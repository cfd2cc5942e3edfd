// Start-up: the application, its one window and the message loop.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "job/interrupt_guard.h"
#include "ui/Unit1.h"
#include "ui/app_title.h"
#include "ui/application.h"
#include "ui/languages.h"
#include "ui/qt_dialogs.h"

int main(int argc, char* argv[]) {
  // Before Qt starts a thread of its own: every thread then keeps SIGINT,
  // SIGTERM and SIGHUP blocked and only the guard's watcher receives them.
  // Should a job not stop in time, the watcher removes its files and ends
  // the process.
  std::atomic<kelvorin::TForm1*> window{nullptr};
  kelvorin::InterruptGuard interrupts(
      [&window] {
        if (kelvorin::TForm1* form = window.load()) form->Job().remove_created_files();
      },
      std::chrono::seconds(3));
  if (!interrupts.watching()) {
    std::fprintf(stderr, "kelvorin: signals will not clean up: %s\n", interrupts.error().c_str());
  }

  QApplication qt(argc, argv);
  // Where the window keeps what it remembers (~/.config/kelvorin/kelvorin.conf).
  QCoreApplication::setOrganizationName(QStringLiteral("kelvorin"));
  QCoreApplication::setApplicationName(QStringLiteral("kelvorin"));
  // The window keeps its designed title; the task bar and the desktop entry
  // (packaging/kelvorin.desktop) name the program.
  QGuiApplication::setApplicationDisplayName(QStringLiteral("KELVORIN"));
  QGuiApplication::setDesktopFileName(QStringLiteral("kelvorin"));
  // The window's texts in the system's language, where translations exist.
  kelvorin::install_translations();
  kelvorin::TApplication Application(
      kelvorin::application_title(
          QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString()),
      std::make_unique<kelvorin::QtDialogs>());
  int exit_code = 0;
  try {
    Application.Initialize();
    kelvorin::TForm1* Form1 = Application.CreateForm<kelvorin::TForm1>();
    window.store(Form1);
    // `kelvorin FILE`: FILE is the input, its bytes as given.
    // Without it, the input of the last run is opened again.
    if (argc > 1) {
      Form1->OpenInput(argv[1]);
    } else {
      Form1->ReopenLastInput();
    }
    // The window stops its job as Cancel does and ends with 128 + the signal.
    QTimer signal_poll;
    signal_poll.setInterval(100);
    QObject::connect(&signal_poll, &QTimer::timeout, [&] {
      if (const int received = interrupts.signal_number(); received != 0) {
        signal_poll.stop();
        Form1->Interrupted(received);
      }
    });
    signal_poll.start();
    exit_code = Application.Run();
  } catch (...) {
    Application.HandleException(std::current_exception());
  }
  // No job runs once the loop has ended.
  interrupts.job_finished();
  window.store(nullptr);
  return exit_code;
}
