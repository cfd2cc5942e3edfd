// A top-level window of the application. The controls it creates are its Qt
// children: the form owns them and destroys them with itself.
#pragma once

#include <QObject>
#include <QWidget>

namespace kelvorin {

class TApplication;

// The sender of a click, as the click handlers receive it.
using TObject = QObject;

class TForm : public QWidget {
 public:
  explicit TForm(TApplication& owner);
  TApplication& Application() const { return application_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TApplication& application_;
};

}  // namespace kelvorin
