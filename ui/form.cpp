/*
 * Builds a form with its canvas as a child widget, and tells the application when the closing form
 * is its main form.
 */
#include "ui/form.h"

#include <QCloseEvent>

#include "ui/application.h"

namespace kelvorin {

TForm::TForm(TApplication& owner) : application_(owner), canvas_(new QWidget(this)) {}

void TForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (application_.MainForm() == this) application_.MainFormClosed();
}

}  // namespace kelvorin
