// EXECUTE: hands the window's request to the job on a worker thread and shows
// each step as the job reaches it. While the job runs the window paints,
// shows its progress and can stop it, but takes no input that could change it.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLocale>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "job/job.h"
#include "job/messages.h"
#include "records/files/console.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/message_text.h"

namespace kelvorin {
namespace {

// "Stop the running job?": the close box's question while a job runs.
constexpr const char* kStopJobQuestion =
    QT_TRANSLATE_NOOP("kelvorin::TForm1", "A job is running. Stop it and close the window?");

// What to do about "ERROR 0 ITEMS", below it.
constexpr const char* kNoItemsHint = QT_TRANSLATE_NOOP(
    "kelvorin::TForm1", "Type the item columns under COMPACTION KEYS, or pick them in the preview");

std::string translated(const char* text) {
  return QCoreApplication::translate("kelvorin::TForm1", text).toStdString();
}

StderrConsole console;  // stateless, shared by every job

// 5,000,000: counts of millions stay readable.
QString grouped(std::int64_t number) {
  return QLocale(QLocale::English).toString(static_cast<qlonglong>(number));
}

// The window's text and, below it, the line the command line prints.
std::string with_lines(std::string_view text, std::string_view reason,
                       const std::vector<std::string>& more = {}) {
  std::string shown(text);
  if (!reason.empty() && reason != text) shown.append("\n").append(reason);
  for (const std::string& line : more) shown.append("\n").append(line);
  return shown;
}

bool shown_as_exception(const JobEvent& event) {
  return event.compact_code == CompactCode::kOverflow ||
         event.compact_code == CompactCode::kInvalidOperation;
}

// The sort failures that have a message box of their own; the others are
// told in Label3.
bool has_own_box(SortCode code) {
  return code == SortCode::kInputNotOpened || code == SortCode::kSortedFileFailed ||
         code == SortCode::kWorkFileFailed || code == SortCode::kMergeFailed;
}

}  // namespace

bool TForm1::may_replace_output(const std::string& input, const std::string& output) {
  if (output_chosen_for_ == input && output_confirmed_ == output) return true;
  std::error_code error;
  if (std::filesystem::symlink_status(output, error).type() ==
      std::filesystem::file_type::not_found) {
    return true;
  }
  // Also when the status is unknown: the job then names the file and why.
  return Application().dialogs().question(Application().Title(),
                                          TFileDialog::ReplaceQuestion(output));
}

void TForm1::Button4Click(TObject*) {
  if (job_.running()) return;
  if (!may_replace_output(Label1->Caption(), Label2->Caption())) return;
  JobRequest request;
  static_cast<JobOptions&>(request) = Options->OptionsToRun();
  request.input_path = Label1->Caption();
  request.output_path = Label2->Caption();
  request.items_text = Edit3->Text();
  request.keys = keys_;
  request.key_names = key_names_;
  job_output_ = request.output_path;
  job_dialect_ = request.dialect;
  job_header_ = request.header;
  // Work files and a temporary output stand in these folders.
  job_paths_ = {request.input_path, request.output_path, request.work_dir.native(),
                std::filesystem::path(request.input_path).parent_path().native(),
                std::filesystem::path(request.output_path).parent_path().native()};
  // Remembered as typed; the job compares names with the header's bytes.
  settings_.set_use_of(request.input_path,
                       {keys_, request.items_text, Options->Options(), key_names_});
  if (request.header) {
    request.items_text = Preview->FileBytes(request.items_text);
    for (std::string& name : request.key_names) name = Preview->FileBytes(name);
  }
  request.console = &console;
  request.memory_budget = job_memory_budget;
  Label3->SetCaption("");  // no result of an earlier job beside the new one
  set_job_running(true);
  job_.start(
      std::move(request), [this](const JobEvent& event) { show_job_event(event); },
      [this](const JobOutcome& outcome, std::exception_ptr error) {
        job_finished(outcome, std::move(error));
      });
}

std::string TForm1::box_text(std::string_view job_text) const {
  return message_text(job_text, job_paths_, Preview->DataIsUtf8()).toStdString();
}

void TForm1::Button8Click(TObject*) {
  if (job_.running()) job_.stop();
}

void TForm1::Interrupted(int signal_number) {
  const int exit_code = 128 + signal_number;
  if (!job_.running()) {
    QCoreApplication::exit(exit_code);
    return;
  }
  exit_code_after_job_ = exit_code;
  job_.stop();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!job_.running()) {
    remember_window();
    TForm::closeEvent(event);
    return;
  }
  event->ignore();
  if (close_after_job_ || asking_to_close_) return;  // already stopping or asking
  asking_to_close_ = true;
  const bool stop =
      Application().dialogs().question(Application().Title(), translated(kStopJobQuestion));
  asking_to_close_ = false;
  // A job that ended while the question was open withdrew it: its result is
  // shown and the window stays.
  if (!stop || !job_.running()) return;
  close_after_job_ = true;
  job_.stop();
}

void TForm1::job_finished(const JobOutcome& outcome, std::exception_ptr error) {
  if (asking_to_close_) Application().dialogs().withdraw_question();
  set_job_running(false);
  if (error) Application().HandleException(error);
  if (!error && outcome.status == JobStatus::kDone && !outcome.output_is_standard_output) {
    Result->ShowOutput(job_output_, outcome.inrec, outcome.outrec, job_dialect_, job_header_);
    Panels->setCurrentWidget(Result);
  }
  // A success shows them in its box; any other ending in a box of their own.
  if (outcome.status != JobStatus::kDone && !outcome.warnings.empty()) {
    Application().MessageBox(box_text(with_lines("", "", outcome.warnings).substr(1)));
  }
  if (exit_code_after_job_ != 0) {
    QCoreApplication::exit(exit_code_after_job_);
    return;
  }
  if (close_after_job_) {
    close_after_job_ = false;
    close();
  }
}

void TForm1::set_job_running(bool running) {
  QWidget* const job_controls[] = {Button2,     Button3, Button4, Button5, Button6,
                                   Button7,     Edit1,   Edit2,   Edit3,   RadioGroup1,
                                   RadioGroup2, Options, Preview};
  // Disabling the focused control passes the focus on: it comes back after.
  if (running) {
    QWidget* focused = focusWidget();
    focus_before_job_ = focused != nullptr && isAncestorOf(focused) ? focused : nullptr;
  }
  for (QWidget* control : job_controls) control->setEnabled(!running);
  ProgressBar1->setRange(0, 0);  // busy until the job reports a count
  Label20->SetCaption("");
  // Cancel is there from the job's first moment: the job may wait for a slow
  // input or clean up a work folder before the sort starts.
  show_progress_band(running);
  if (running) {
    progress_timer_->start();
  } else {
    progress_timer_->stop();
    // Return there must neither run the job again nor close the window.
    if (focus_before_job_ == Button4 || focus_before_job_ == Button1) focus_before_job_ = Edit3;
    if (focus_before_job_) focus_before_job_->setFocus(Qt::OtherFocusReason);
    focus_before_job_ = nullptr;
  }
}

void TForm1::show_progress_band(bool shown) {
  job_band_->setVisible(shown);
  ProgressBar1->setVisible(shown);
  Label20->setVisible(shown);
  Button8->setVisible(shown);
}

bool TForm1::ends_job(JobEventKind kind) {
  return kind != JobEventKind::kSortStarted && kind != JobEventKind::kSortCompleted;
}

void TForm1::show_progress() {
  const std::optional<JobProgress> progress = job_.progress();
  if (!progress) return;
  switch (progress->phase) {
    case JobPhase::kSorting:
      ProgressBar1->setRange(0, 0);
      Label20->SetCaption(QCoreApplication::translate("kelvorin::TForm1", "%1 records read")
                              .arg(grouped(progress->count))
                              .toStdString());
      break;
    case JobPhase::kMerging:
      // A merge of large runs takes seconds: the busy bar keeps moving meanwhile.
      ProgressBar1->setRange(0, 0);
      Label20->SetCaption(QCoreApplication::translate("kelvorin::TForm1", "merge %1 of %2")
                              .arg(grouped(progress->count), grouped(progress->total))
                              .toStdString());
      break;
    case JobPhase::kCompacting:
      if (progress->total > 0) {
        // Scaled to per mille: a count can pass the range of int.
        ProgressBar1->setRange(0, 1000);
        ProgressBar1->setValue(static_cast<int>(progress->count * 1000 / progress->total));
      } else {
        ProgressBar1->setRange(0, 0);
      }
      Label20->SetCaption(QCoreApplication::translate("kelvorin::TForm1", "%1 of %2")
                              .arg(grouped(progress->count), grouped(progress->total))
                              .toStdString());
      break;
  }
}

// Label4 is the progress line and Label3 the result line; a failure shows the
// window's text with the reason below it in a box. A refusal's box has no
// progress band behind it: nothing ran.
// Once the output is in place, a close question still open is withdrawn.
void TForm1::show_job_event(const JobEvent& event) {
  if (asking_to_close_ && ends_job(event.kind)) Application().dialogs().withdraw_question();
  switch (event.kind) {
    case JobEventKind::kRefused:
      // Nothing of an earlier job stays beside a refusal.
      Label3->SetCaption("");
      Label4->SetCaption("");
      show_progress_band(false);
      Application().MessageBox(with_lines(box_text(event.text), box_text(event.reason),
                                          event.text == messages::kNoItems
                                              ? std::vector<std::string>{translated(kNoItemsHint)}
                                              : std::vector<std::string>{}));
      break;
    case JobEventKind::kSortStarted:
      Label4->SetCaption(event.text);
      break;
    case JobEventKind::kSortCompleted:
      Label4->SetCaption(event.text);
      break;
    case JobEventKind::kSortFailed:
      if (!has_own_box(event.sort_code)) Label3->SetCaption(event.text);
      Application().MessageBox(box_text(with_lines(event.text, event.reason)));
      break;
    case JobEventKind::kCompactionFailed:
      if (shown_as_exception(event)) {
        Application().ShowException(event.text, box_text(event.reason));
      } else {
        Label3->SetCaption(event.text);
        Application().MessageBox(box_text(with_lines(event.text, event.reason)));
      }
      break;
    case JobEventKind::kCompactionCompleted:
    case JobEventKind::kInterrupted:
      Label3->SetCaption(event.text);
      break;
    case JobEventKind::kDone:
      Application().MessageBox(box_text(with_lines(event.text, "", event.warnings)));
      break;
  }
}

}  // namespace kelvorin
