#include "ui/Unit1.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QString>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ui/application.h"
#include "ui/output_name.h"
#include "ui/path_text.h"
#include "ui/wheel_guard.h"
#include "ui/window_placement.h"

namespace kelvorin {
namespace {

// The designed fonts, and what stands in for them where they are missing.
const QString kWindowFontName = QStringLiteral("ＭＳ Ｐゴシック");
const QString kTitleFontName = QStringLiteral("HGS創英角ﾎﾟｯﾌﾟ体");

QFont designed_font(const QString& family, const QStringList& substitutes, int pixel_size) {
  QFont::insertSubstitutions(family, substitutes);  // ignores names already listed
  QFont font(family);
  font.setPixelSize(pixel_size);  // pixels: the designed 96-dpi layout holds on any screen
  return font;
}

// The title's pop face is a heavy display face: a bold sans stands in for it.
QFont title_font() {
  QFont font = designed_font(kTitleFontName, {"DejaVu Sans", "IPAexGothic"}, 27);
  font.setBold(true);
  return font;
}

constexpr int kPathLabelWidth = 870 - 312 - 24;
// The designed client area. Below the result line (Label3) it is empty: on a
// small screen the designed controls scroll within that much less.
constexpr QSize kDesignedClient(870, 640);
constexpr int kCanvasMinHeight = 552 + 24 + 8;
// The preview shows at least this many rows whatever the window's size.
constexpr int kPreviewRows = 10;
// A frame the window manager has not reported yet: a generous title bar, so
// that the window's frame fits from the start.
constexpr QMargins kAssumedFrame(4, 40, 4, 4);
constexpr int kFramePollMs = 50;
constexpr int kFramePolls = 60;
// Texts in the panes are smaller than the designed controls'.
constexpr int kPanelsFontPixels = 15;
// How often the progress band shows the job's latest count.
constexpr int kProgressRepaintMs = 100;

}  // namespace

TForm1::TForm1(TApplication& owner) : TForm(owner), keys_(initial_key_table()) {
  setWindowTitle(QStringLiteral("Form1"));
  move(345, 205);
  setFont(designed_font(kWindowFontName, {"IPAexGothic"}, 20));
  create_components();
  create_layout();
  // The designed controls whole, and the panes below them at their least.
  resize(kDesignedClient.width(),
         kDesignedClient.height() + splitter_->handleWidth() + Panels->minimumSizeHint().height());
  setAcceptDrops(true);
  if (const QByteArray geometry = settings_.geometry(); !geometry.isEmpty()) {
    restoreGeometry(geometry);
  }
  if (const std::optional<JobOptions> options = settings_.options()) {
    Options->SetOptions(*options);
    Preview->SetHeaderNames(options->header);
  }
  Button2->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(Button2, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& where) { show_recent_menu(where); });
  set_tab_order();
  // Return at the start chooses the input; EXIT is first in the tab order.
  Button2->setFocus(Qt::OtherFocusReason);
  show_keys();
  // The path labels end short of the window's right edge.
  Label1->SetElideWidth(kPathLabelWidth);
  Label2->SetElideWidth(kPathLabelWidth);
  // Return in Key Position or Part stores the key, as ENTER does.
  QObject::connect(Edit2, &QLineEdit::returnPressed, Button5, &QPushButton::click);
  QObject::connect(Edit4, &QLineEdit::returnPressed, Button5, &QPushButton::click);
  // Escape stops a running job, wherever the focus is.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  QObject::connect(escape, &QShortcut::activated, this, [this] { Button8Click(Button8); });
  // Scrolling the Options over a setting must not change it.
  guard_wheel(*this);
  progress_timer_ = new QTimer(this);
  progress_timer_->setInterval(kProgressRepaintMs);
  QObject::connect(progress_timer_, &QTimer::timeout, this, [this] { show_progress(); });
}

// In the designed creation order, which is also the stacking order.
void TForm1::create_components() {
  Label1 = new TLabel(*this, 312, 96, "input");
  Label2 = new TLabel(*this, 312, 128, "output");
  Label5 = new TLabel(*this, 152, 48, "KELVORIN");
  Label5->setFont(title_font());
  Label7 = new TLabel(*this, 104, 176, "Key Position");
  Label6 = new TLabel(*this, 40, 176, "Key#");
  Label10 = new TLabel(*this, 24, 352, "");
  Label11 = new TLabel(*this, 24, 384, "");
  Label12 = new TLabel(*this, 24, 416, "");
  Label13 = new TLabel(*this, 24, 448, "");
  Label14 = new TLabel(*this, 24, 480, "");
  Label15 = new TLabel(*this, 386, 352, "");
  Label16 = new TLabel(*this, 384, 384, "");
  Label17 = new TLabel(*this, 384, 416, "");
  Label18 = new TLabel(*this, 384, 448, "");
  Label19 = new TLabel(*this, 384, 480, "1");
  Label3 = new TLabel(*this, 56, 552, "");
  Label4 = new TLabel(*this, 54, 528, "");
  Label8 = new TLabel(*this, 24, 280, "COMPACTION KEYS");
  Button1 = new TButton(*this, {64, 88, 97, 33}, "EXIT", [this](TObject* s) { Button1Click(s); });
  Button2 =
      new TButton(*this, {168, 88, 137, 33}, "INPUT-FILE", [this](TObject* s) { Button2Click(s); });
  Button3 = new TButton(*this, {168, 128, 137, 33}, "OUTPUT-FILE",
                        [this](TObject* s) { Button3Click(s); });
  Button4 =
      new TButton(*this, {64, 128, 97, 33}, "EXECUTE", [this](TObject* s) { Button4Click(s); });
  Edit1 = new TEdit(*this, {32, 208, 65, 28}, "1");
  RadioGroup1 = new TRadioGroup(*this, {232, 192, 161, 97}, "Attribute", {"CHARACTER", "NUMERIC"});
  RadioGroup2 = new TRadioGroup(*this, {408, 192, 145, 97}, "Order", {"ASCENDING", "DECENDING"});
  Button5 =
      new TButton(*this, {640, 168, 97, 33}, "ENTER", [this](TObject* s) { Button5Click(s); });
  Button6 =
      new TButton(*this, {640, 216, 97, 33}, "ADD Key", [this](TObject* s) { Button6Click(s); });
  Edit3 = new TEdit(*this, {24, 304, 593, 28}, "");
  // Under its label and wide enough for a column's name (売上年月).
  Edit2 = new TEdit(*this, {104, 208, 121, 28}, "1");
  Button7 =
      new TButton(*this, {640, 264, 97, 33}, "DEL Key", [this](TObject* s) { Button7Click(s); });
  // In the band under Key Position, above COMPACTION KEYS.
  Label21 = new TLabel(*this, 88, 246,
                       QCoreApplication::translate("kelvorin::TForm1", "Part").toStdString());
  Edit4 = new TEdit(*this, {144, 242, 81, 28}, "");
  // The job's band: laid out below the designed controls by create_layout,
  // not in the tab order of the designed controls, and hidden until a job runs.
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setFixedSize(300, 24);
  ProgressBar1->setTextVisible(false);
  Label20 = new TLabel(*this, 0, 0, "");  // what the bar counts
  Button8 = new TButton(*this, {0, 0, 97, 33},
                        QCoreApplication::translate("kelvorin::TForm1", "Cancel").toStdString(),
                        [this](TObject* s) { Button8Click(s); });
  Button8->setFixedHeight(33);
  Button8->setMinimumWidth(97);  // wider where its translation needs it
  OpenDialog1 = new TOpenDialog(*this);
  SaveDialog1 = new TSaveDialog(*this);
}

void TForm1::create_layout() {
  Canvas()->setMinimumSize(kDesignedClient.width(), kCanvasMinHeight);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setWidget(Canvas());
  // The job's band stands below the scrolling controls: always in view.
  job_band_ = new QWidget;
  auto* band = new QHBoxLayout(job_band_);
  band->setContentsMargins(24, 4, kDesignedClient.width() - 640 - 97, 4);
  band->setSpacing(12);
  band->addWidget(ProgressBar1);
  band->addWidget(Label20, 1);  // room for "5,000,000,000 records read"
  band->addWidget(Button8);
  job_band_->hide();
  auto* designed = new QWidget;
  auto* designed_column = new QVBoxLayout(designed);
  designed_column->setContentsMargins(0, 0, 0, 0);
  designed_column->setSpacing(0);
  designed_column->addWidget(scroll, 1);
  designed_column->addWidget(job_band_);
  Panels = new QTabWidget;
  QFont panels_font = font();
  panels_font.setPixelSize(kPanelsFontPixels);
  Panels->setFont(panels_font);
  Options = new OptionsPanel([this](const std::string& current) {
    return Application().dialogs().choose_folder(current);
  });
  Preview = new PreviewPane;
  Preview->SetMinimumRows(kPreviewRows);
  Result = new ResultPane;
  Panels->addTab(Preview, PreviewPane::tr("Preview"));
  Panels->addTab(Result, ResultPane::tr("Result"));
  // Its rows scroll, so that they never take the designed controls' room.
  auto* options_scroll = new QScrollArea;
  options_scroll->setWidgetResizable(true);
  options_scroll->setWidget(Options);
  Panels->addTab(options_scroll, OptionsPanel::tr("Options"));
  QObject::connect(Preview, &PreviewPane::keyChosen, this,
                   [this](int column, bool numeric, bool descending) {
                     add_key_from_preview(column, numeric, descending);
                   });
  QObject::connect(Preview, &PreviewPane::keyPartChosen, this,
                   [this](int column, int from, int to) {
                     add_key_from_preview(column, false, false, KeyPart{from, to});
                   });
  QObject::connect(Preview, &PreviewPane::itemChosen, this,
                   [this](int column, const QString& suffix) {
                     add_item_from_preview(column, suffix.toStdString());
                   });
  QObject::connect(Preview, &PreviewPane::keyRemovalChosen, this,
                   [this](int column) { remove_keys_from_preview(column); });
  QObject::connect(Preview, &PreviewPane::itemRemovalChosen, this,
                   [this](int column) { remove_items_from_preview(column); });
  QObject::connect(Edit3, &QLineEdit::textChanged, this, [this] { show_use(); });
  QObject::connect(Options->Header(), &QCheckBox::toggled, this, [this](bool on) {
    Preview->SetHeaderNames(on);
    show_use();
  });
  // The preview cuts its lines as the job will.
  QObject::connect(Options, &OptionsPanel::changed, this,
                   [this] { Preview->SetDialect(Options->Options().dialect); });
  // The preview gives way to the designed controls down to its least rows;
  // below that the designed controls scroll.
  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setChildrenCollapsible(false);
  splitter_->setHandleWidth(8);  // easy to find and to grab
  splitter_->addWidget(designed);
  splitter_->addWidget(Panels);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kDesignedClient.height(), Panels->minimumSizeHint().height()});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter_);
}

void TForm1::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  if (placed_ || event->spontaneous()) return;
  placed_ = true;
  const QMargins frame = frame_margins();
  // An X window manager reports the frame only once it has framed the
  // window: until then a title bar is assumed, and the frame it reports
  // later is fitted once more.
  const bool reported = !frame.isNull() || QGuiApplication::platformName() != "xcb";
  frame_unreported_ = !reported;
  fit_frame(reported ? frame : kAssumedFrame);
  if (frame_unreported_) refit_reported_frame();
}

// Nothing tells the window when the frame arrives: it looks for a while.
void TForm1::refit_reported_frame() {
  if (!frame_unreported_) return;
  const QMargins frame = frame_margins();
  if (frame.isNull()) {
    if (++frame_polls_ < kFramePolls)
      QTimer::singleShot(kFramePollMs, this, [this] { refit_reported_frame(); });
    return;
  }
  frame_unreported_ = false;
  const QScreen* shown_on = screen();
  if (shown_on != nullptr && !shown_on->availableGeometry().contains(frameGeometry())) {
    fit_frame(frame);
  }
}

QMargins TForm1::frame_margins() const {
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

void TForm1::fit_frame(const QMargins& frame) {
  const QScreen* shown_on = screen();
  if (shown_on == nullptr) return;
  QRect wanted = geometry() + frame;
  const QRect available = shown_on->availableGeometry();
  // Too low for the designed controls: they scroll, and their scroll bar
  // takes its width beside them rather than from them.
  if (wanted.height() > available.height()) {
    wanted.setWidth(std::max(wanted.width(), kDesignedClient.width() + frame.left() +
                                                 frame.right() +
                                                 style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
  }
  setGeometry(placed_on_screen(wanted, available) - frame);
}

// Edit2 comes after Edit3 in the designed order, not after Edit1.
void TForm1::set_tab_order() {
  QWidget* const chain[] = {Button1,
                            Button2,
                            Button3,
                            Button4,
                            Edit1,
                            RadioGroup1->Item(0),
                            RadioGroup1->Item(1),
                            RadioGroup2->Item(0),
                            RadioGroup2->Item(1),
                            Button5,
                            Button6,
                            Edit3,
                            Edit2,
                            Edit4,
                            Button7};
  for (std::size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void TForm1::Button1Click(TObject*) {
  close();
}

void TForm1::Button2Click(TObject*) {
  // The saved name only fills an empty dialog; a file already opened in this window keeps its
  // place.
  if (OpenDialog1->FileName().empty()) OpenDialog1->SetFileName(settings_.file("open"));
  if (OpenDialog1->Execute()) OpenInput(OpenDialog1->FileName());
}

void TForm1::OpenInput(const std::string& path) {
  OpenDialog1->SetFileName(path);
  settings_.set_file("open", path);
  settings_.add_recent(path);
  Label1->SetCaption(path);
  // An output the user did not choose for this input follows it, so that no
  // earlier input's result is replaced under its old name.
  Label2->SetCaption(output_chosen_for_ == path ? output_confirmed_ : proposed_output_path(path));
  Preview->ShowFile(path);
  if (const std::optional<FileUse> use = settings_.use_of(path)) restore_use(*use);
  show_use();
  Panels->setCurrentWidget(Preview);
}

bool TForm1::ReopenLastInput() {
  const std::vector<std::string> recent = settings_.recent();
  std::error_code error;
  if (recent.empty() || !std::filesystem::is_regular_file(recent.front(), error)) return false;
  OpenInput(recent.front());
  return true;
}

void TForm1::restore_use(const FileUse& use) {
  Options->SetOptions(use.options);
  Preview->SetHeaderNames(use.options.header);
  while (keys_.keycount > 0) {
    Edit1->SetText(std::to_string(keys_.keycount));
    Button7Click(Button7);
  }
  for (int slot = 0; slot < use.keys.keycount; ++slot) {
    const auto index = static_cast<std::size_t>(slot);
    Button6Click(Button6);
    Edit2->SetText(use.key_names[index].empty() ? std::to_string(use.keys.keyptr[index] + 1)
                                                : use.key_names[index]);
    RadioGroup1->SetItemIndex(use.keys.attr[index] == KeyAttribute::kNumeric ? 1 : 0);
    RadioGroup2->SetItemIndex(use.keys.order[index] == KeyOrder::kDescending ? 1 : 0);
    Edit4->SetText(key_part_text(use.keys.part[index]));
    Button5Click(Button5);
  }
  Edit3->SetText(use.items_text);
  // Remembered keys are the user's, unless they are the starting key itself.
  starting_key_ =
      keys_.keycount == 1 && keys_.keyptr[0] == 0 && keys_.attr[0] == KeyAttribute::kCharacter &&
      keys_.order[0] == KeyOrder::kAscending && key_names_[0].empty() && keys_.part[0].whole();
}

void TForm1::show_recent_menu(const QPoint& where) {
  QMenu menu(this);
  for (const std::string& path : settings_.recent()) {
    // The path is captured by copy, since the action runs after the loop over the list has ended.
    menu.addAction(display_text(path), this, [this, path] { OpenInput(path); });
  }
  // With no recent files nothing pops up.
  if (menu.isEmpty()) return;
  menu.exec(Button2->mapToGlobal(where));
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Exactly one local file is accepted, and none while a job runs, so the input cannot change
  // under it.
  if (!job_.running() && urls.size() == 1 && urls.front().isLocalFile()) {
    event->acceptProposedAction();
  }
}

// The URL's path decoded to its bytes: a CP932 name stays CP932.
void TForm1::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Checked again, as a job may have started since the drag entered the window.
  if (job_.running() || urls.size() != 1 || !urls.front().isLocalFile()) return;
  // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and decoding turns %83 into
  // the single byte 0x83. Going through a QString file name would read the bytes as UTF-8 and
  // spoil such a name.
  const QByteArray path =
      QByteArray::fromPercentEncoding(urls.front().path(QUrl::FullyEncoded).toLatin1());
  event->acceptProposedAction();
  OpenInput(path.toStdString());
}

// Saves what the constructor restores: the geometry and the options.
void TForm1::remember_window() {
  settings_.set_geometry(saveGeometry());
  settings_.set_options(Options->Options());
}

// Until an output is chosen for this input, the dialog proposes one beside it.
void TForm1::Button3Click(TObject*) {
  const std::string input = Label1->Caption();
  if (SaveDialog1->FileName().empty() || output_chosen_for_ != input) {
    SaveDialog1->SetFileName(proposed_output_path(input));
  }
  if (SaveDialog1->Execute()) {
    Label2->SetCaption(SaveDialog1->FileName());
    output_chosen_for_ = input;
    output_confirmed_ = SaveDialog1->FileName();
    settings_.set_file("save", SaveDialog1->FileName());
  }
}

// Keys 1 to 5 fill the left column and 6 to 10 the right one: key 7 is entry 6, Label16. A number
// outside 1 to kMaxKeys gives nullptr, which the caller must check.
TLabel* TForm1::description_label(int key_number) const {
  TLabel* const labels[kMaxKeys] = {Label10, Label11, Label12, Label13, Label14,
                                    Label15, Label16, Label17, Label18, Label19};
  if (key_number < 1 || key_number > kMaxKeys) return nullptr;
  return labels[key_number - 1];
}

}  // namespace kelvorin
