// The main window: file choice, the sort-and-compact command and the key
// editor. The window owns the key table that its commands edit and EXECUTE
// hands to the job.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <array>
#include <exception>
#include <string>
#include <vector>

#include "job/job.h"
#include "records/keys/key_table.h"
#include "ui/controls.h"
#include "ui/file_dialogs.h"
#include "ui/form.h"
#include "ui/job_runner.h"
#include "ui/options_panel.h"
#include "ui/preview_pane.h"
#include "ui/window_settings.h"

namespace kelvorin {

class TForm1 : public TForm {
 public:
  explicit TForm1(TApplication& owner);
  ~TForm1() override = default;

  // The components, owned by the window.
  TButton* Button1 = nullptr;
  TButton* Button2 = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  TLabel* Label1 = nullptr;
  TButton* Button3 = nullptr;
  TLabel* Label2 = nullptr;
  TButton* Button4 = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label7 = nullptr;
  TEdit* Edit1 = nullptr;
  TLabel* Label6 = nullptr;
  TRadioGroup* RadioGroup1 = nullptr;
  TRadioGroup* RadioGroup2 = nullptr;
  TButton* Button5 = nullptr;
  TButton* Button6 = nullptr;
  TLabel* Label10 = nullptr;
  TLabel* Label11 = nullptr;
  TLabel* Label12 = nullptr;
  TLabel* Label13 = nullptr;
  TLabel* Label14 = nullptr;
  TLabel* Label15 = nullptr;
  TLabel* Label16 = nullptr;
  TLabel* Label17 = nullptr;
  TLabel* Label18 = nullptr;
  TLabel* Label19 = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label4 = nullptr;
  TEdit* Edit3 = nullptr;
  TEdit* Edit2 = nullptr;
  TButton* Button7 = nullptr;
  TLabel* Label8 = nullptr;
  // Shown below the designed controls only while a job runs.
  QProgressBar* ProgressBar1 = nullptr;
  TLabel* Label20 = nullptr;   // what the bar counts
  TButton* Button8 = nullptr;  // Cancel
  // "Part" under Key Position: characters FROM-TO of the key's field
  // ("1-7", "6" to its end, empty for the whole field), as -k 1.1-7 takes them.
  TLabel* Label21 = nullptr;
  TEdit* Edit4 = nullptr;
  // Below the designed controls: the panes this window adds to them.
  QTabWidget* Panels = nullptr;
  PreviewPane* Preview = nullptr;   // the input's first lines; picks keys and items
  ResultPane* Result = nullptr;     // the output's first lines after a job
  OptionsPanel* Options = nullptr;  // the job's options, as the command line has them

  void Button1Click(TObject* Sender);  // EXIT
  void Button2Click(TObject* Sender);  // INPUT-FILE
  void Button3Click(TObject* Sender);  // OUTPUT-FILE
  void Button4Click(TObject* Sender);  // EXECUTE
  void Button5Click(TObject* Sender);  // ENTER
  void Button6Click(TObject* Sender);  // ADD Key
  void Button7Click(TObject* Sender);  // DEL Key
  void Button8Click(TObject* Sender);  // Cancel: stops the running job

  // SIGINT, SIGTERM or SIGHUP reached the process: a running job is stopped
  // and cleans up, then the message loop ends with 128 + the signal number.
  void Interrupted(int signal_number);

  // Makes `path` (bytes) the input, as INPUT-FILE does: shown, previewed,
  // made the first recent file, and its remembered keys, items and options
  // restored through the key editor's commands.
  void OpenInput(const std::string& path);
  // At start without a file named: the newest recent input, opened again as
  // OpenInput does, when it is still a regular file. False when none is.
  bool ReopenLastInput();
  // The inputs chosen last, the newest first.
  std::vector<std::string> RecentFiles() const { return settings_.recent(); }

  // The job EXECUTE started, for tests that wait for it or stop it.
  JobRunner& Job() { return job_; }
  // Bytes a sorted run may take; 0 for the sort's default. Tests make it
  // small to have work files on a small input.
  std::size_t job_memory_budget = 0;

  const KeyTable& Keys() const { return keys_; }
  // A key's column by its header name, as typed (UTF-8); empty: Keys()'s position.
  const std::array<std::string, kMaxKeys>& KeyNames() const { return key_names_; }

 protected:
  // While a job runs the window asks first, stops the job and closes when
  // the job has cleaned up.
  void closeEvent(QCloseEvent* event) override;
  // The first showing places the window, its frame included, inside the
  // screen's available area.
  void showEvent(QShowEvent* event) override;

  // A file dropped on the window becomes the input.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void create_components();
  // The designed controls on a canvas that scrolls when the window is
  // smaller than designed, and the panes below them.
  void create_layout();
  // How far the frame stands out of the client area on each side; none
  // while the window system has not told.
  QMargins frame_margins() const;
  // Moves and shrinks the window the least that puts the client area with
  // `frame` around it inside the screen's available area.
  void fit_frame(const QMargins& frame);
  // The frame the window manager reported after the first showing is fitted.
  void refit_reported_frame();
  void set_tab_order();
  void show_job_event(const JobEvent& event);
  // A text of the job for a box, as UTF-8: its file names decoded as file
  // names, the data it quotes as the preview decodes the input.
  std::string box_text(std::string_view job_text) const;
  void job_finished(const JobOutcome& outcome, std::exception_ptr error);
  // Disables what could change the job and shows the progress band, or the
  // other way round.
  void set_job_running(bool running);
  void show_progress();
  void show_progress_band(bool shown);
  // Whether the event says the job has ended or will show its result.
  static bool ends_job(JobEventKind kind);
  // ENTER's storing of the key in Key#'s slot: by its header name, or by its
  // 1-based position when the name is empty; a position outside 1 to 100 or a
  // column of another key is refused (job/key_rules.h).
  void store_key(const std::string& name, int position, KeyPart part);
  // Writes the ten description labels from the key table: the defined keys
  // and nothing else.
  void show_keys();
  // A column picked in the preview: ADD Key, then ENTER with its values.
  // While the key table holds only its untouched starting key, ENTER alone
  // replaces that key rather than keeping it as key 1.
  // With a part (the preview's date entries) the key takes those characters.
  void add_key_from_preview(int column, bool numeric, bool descending, KeyPart part = {});
  void add_item_from_preview(int column, const std::string& suffix);
  // The preview's "Remove key" and "Remove item": every key, or every item
  // token, on the 1-based column goes; the keys after a removed one move up.
  void remove_keys_from_preview(int column);
  void remove_items_from_preview(int column);
  // The preview's marks and note after the keys or items changed.
  void show_use();
  // Rebuilds the key table with the key editor's commands: DEL Key down to
  // no key, then ADD Key and ENTER for each key.
  void restore_use(const FileUse& use);
  void show_recent_menu(const QPoint& where);
  // Whether EXECUTE may write `output`: it does not exist, it was confirmed in
  // the save dialog for this input, or the user says Yes to replacing it.
  bool may_replace_output(const std::string& input, const std::string& output);
  void remember_window();
  // The description label of key 1 to 10 (Label10 to Label19).
  TLabel* description_label(int key_number) const;

  WindowSettings settings_;
  KeyTable keys_;
  std::array<std::string, kMaxKeys>
      key_names_{};  // ENTER with a name while the header option is on
  // The key table is the starting one (one key, field 1, character,
  // ascending), unchanged by any key command.
  bool starting_key_ = true;
  JobRunner job_;
  QTimer* progress_timer_ = nullptr;
  // Gets the focus back when the job ends; EXECUTE's and EXIT's goes to
  // COMPACTION KEYS instead.
  QPointer<QWidget> focus_before_job_;
  bool asking_to_close_ = false;  // the close question is open
  bool placed_ = false;
  bool frame_unreported_ = false;  // placed with an assumed frame
  int frame_polls_ = 0;
  QSplitter* splitter_ = nullptr;  // the designed controls above, the panes below
  QWidget* job_band_ = nullptr;    // the progress bar, its count and Cancel
  // The output the user last confirmed in the save dialog, and the input it
  // was chosen for: EXECUTE replaces that file without asking.
  std::string output_chosen_for_;
  std::string output_confirmed_;
  CsvDialect job_dialect_;   // how the job that runs or ran last writes its output
  bool job_header_ = false;  // and whether the output starts with a header line
  std::string job_output_;   // the output of the job that runs or ran last
  // Its files and folders, whose names its messages hold as file names.
  std::vector<std::string> job_paths_;
  bool close_after_job_ = false;
  int exit_code_after_job_ = 0;  // a signal's: ends the loop when the job has ended
};

}  // namespace kelvorin
