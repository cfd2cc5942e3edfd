// A top-level window of the application. The controls it creates are Qt
// children of its canvas, a widget of the designed client size that the form
// owns and destroys with itself; the form decides where the canvas stands.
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
  // The parent of the designed controls; their positions are relative to it.
  QWidget* Canvas() const { return canvas_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TApplication& application_;
  QWidget* canvas_;
};

}  // namespace kelvorin
