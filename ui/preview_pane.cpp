/*
 * Reads the first lines of a file with read_preview and shows them in a table, in one pane for the
 * job's input and in another for its output. PreviewModel turns the lines into cells and column
 * headings for both. In the input pane ShowFile reads the file and SetHeaderNames shows the same
 * lines anew; SetUse has to follow, as it matches keys and items to columns for the heading marks,
 * the warnings in the note and the removal entries of ColumnMenu. The menu changes no key or item
 * itself: a choice goes out as a signal.
 */
#include "ui/preview_pane.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringEncoder>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <vector>

#include "job/item_positions.h"
#include "records/text/text_split.h"
#include "ui/date_column.h"
#include "ui/path_text.h"
#include "ui/qt_text.h"

namespace kelvorin {
namespace {

void fit_row_height(QTableView& table) {
  table.verticalHeader()->setDefaultSectionSize(table.fontMetrics().height() + 4);
}

QTableView* make_table(PreviewModel* model, QWidget* parent) {
  auto* table = new QTableView(parent);
  table->setModel(model);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fit_row_height(*table);
  table->horizontalHeader()->setSectionsClickable(true);
  return table;
}

// The column of each item token: "3", or "5:max" where the engine takes
// such tokens. Tokens that are no number are the job's to refuse.
std::vector<int> item_columns(const std::string& items_text) {
  std::vector<std::string> tokens;
  split_blank_list(kMaxFieldPosition * 10, items_text, tokens);
  std::vector<int> columns;
  for (const std::string& token : tokens) {
    int column = 0;
    // from_chars stops at the first character that is no digit, so "5:max" gives 5. A name such as
    // "price" or a number too large for int gives an error and is left out, so the result can be
    // shorter than the list of tokens.
    const auto [next, error] = std::from_chars(token.data(), token.data() + token.size(), column);
    if (error == std::errc() && next != token.data()) columns.push_back(column);
  }
  return columns;
}

// The tokens as typed, quotes kept, where split_blank_list cuts them.
std::vector<std::string_view> typed_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  bool quoting = false;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos == text.size()) break;
    const std::size_t start = pos;
    // A blank inside quotes does not end the token: "unit price":max 3 gives two tokens, the first
    // with its quotes. A doubled quote switches twice and so changes nothing; an unclosed one
    // takes the rest of the text.
    for (; pos < text.size() && (quoting || text[pos] != ' '); ++pos) {
      if (text[pos] == '"') quoting = !quoting;
    }
    tokens.push_back(text.substr(start, pos - start));
  }
  return tokens;
}

constexpr int kMaxPreviewColumnWidth = 320;

// A figure as totals and counts are written: "-1,234.500000", "17", ".5".
bool looks_numeric(const QString& text) {
  // "-1,234.5" and ".5" match; ".", "12a" and "2024-01-05" do not. Being static, the pattern is
  // built once and not for each cell.
  static const QRegularExpression number(QStringLiteral("^[+-]?(\\d[\\d,]*(\\.\\d*)?|\\.\\d+)$"));
  return number.match(text).hasMatch();
}

// A free function has no tr of its own; PreviewPane::tr puts these texts in the pane's translation
// context.
QString fields_text(const PreviewLines& lines) {
  if (lines.narrowest == lines.widest) {
    return lines.widest == 1 ? PreviewPane::tr("the first lines have 1 field")
                             : PreviewPane::tr("the first lines have %1 fields").arg(lines.widest);
  }
  return PreviewPane::tr("the first lines have %1 to %2 fields")
      .arg(lines.narrowest)
      .arg(lines.widest);
}

}  // namespace

void PreviewModel::SetLines(PreviewLines lines, bool header_names) {
  // Lines and flag change within one reset, because row count and headings depend on both. The
  // marks stay as they were until SetMarks.
  beginResetModel();
  lines_ = std::move(lines);
  header_names_ = header_names;
  endResetModel();
}

void PreviewModel::SetMarks(std::map<int, QStringList> marks) {
  marks_ = std::move(marks);
  // An empty model has no section to name, and the range would run from 0 to -1.
  if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Lines before first_row() are not rows of the table: with 10 lines and first_row() 1 there are
  // 9 rows, and data reads row 0 from line index 1.
  return static_cast<int>(lines_.rows.size()) - first_row();
}

int PreviewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : lines_.widest;
}

QVariant PreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const QStringList& row = lines_.rows[static_cast<std::size_t>(index.row() + first_row())];
  // The column count is that of the widest line, so a shorter line has no field for its last cells
  // and they stay empty.
  if (index.column() >= row.size()) return {};
  if (role == Qt::DisplayRole) return row[index.column()];
  if (role == Qt::TextAlignmentRole && style_ == Style::kOutput &&
      looks_numeric(row[index.column()])) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  }
  return {};
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1 + first_row();  // the file's line number
  // The first line can be shorter than the widest one; the columns beyond it have just their
  // number.
  const bool named = header_names_ && !lines_.rows.empty() && section < lines_.rows.front().size();
  if (style_ == Style::kOutput) {
    return named ? lines_.rows.front()[section] : QString::number(section + 1);
  }
  // Section 2 with the name "price" and two marks reads "3 price [key 1, item]". Marks are stored
  // by column number from 1, sections count from 0.
  QString text = QString::number(section + 1);
  if (named) text += ' ' + lines_.rows.front()[section];
  if (auto mark = marks_.find(section + 1); mark != marks_.end()) {
    text += " [" + mark->second.join(", ") + "]";
  }
  return text;
}

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
  model_ = new PreviewModel(this);
  table_ = make_table(model_, this);
  // Columns grow for their texts and marks from the usual width; a long
  // text field stays narrow enough to see the columns beside it.
  table_->horizontalHeader()->setMinimumSectionSize(
      table_->horizontalHeader()->defaultSectionSize());
  table_->horizontalHeader()->setMaximumSectionSize(kMaxPreviewColumnWidth);
  note_ = new QLabel(this);
  note_->setTextFormat(Qt::PlainText);
  note_->setWordWrap(true);
  auto* column = new QVBoxLayout(this);
  column->addWidget(table_, 1);
  column->addWidget(note_);
  connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    // Sections count from 0, the pane's columns from 1. The chosen action has sent its signal by
    // the time exec returns, so the menu can go; otherwise it would live as long as the pane.
    QMenu* menu = ColumnMenu(section + 1);
    menu->exec(QCursor::pos());
    delete menu;
  });
}

void PreviewPane::SetMinimumRows(int rows) {
  minimum_rows_ = rows;
  fit_rows();
}

// The rows follow the font the pane gets from the window.
void PreviewPane::changeEvent(QEvent* event) {
  // The base class handles the event first, then the heights are taken from the new font.
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) fit_rows();
}

// The header as a column number makes it, the rows, the frame and a
// horizontal scroll bar: the table's least height before any file is shown.
void PreviewPane::fit_rows() {
  fit_row_height(*table_);
  const QHeaderView& header = *table_->horizontalHeader();
  QStyleOptionHeader section;
  section.initFrom(&header);
  section.text = QStringLiteral("1");
  const int header_height =
      header.style()
          ->sizeFromContents(QStyle::CT_HeaderSection, &section, QSize(), &header)
          .height();
  // Reads the row height that fit_row_height has just set, so that call has to come first.
  const int rows = minimum_rows_ * table_->verticalHeader()->defaultSectionSize();
  table_->setMinimumHeight(header_height + rows + 2 * table_->frameWidth() +
                           table_->horizontalScrollBar()->sizeHint().height());
}

void PreviewPane::ShowFile(const std::string& path) {
  path_ = path;
  PreviewLines lines = read_preview(path, dialect_);
  // The problem is read before the lines are moved into the model. This also clears the warnings
  // of the last SetUse, which has to be called again for the new lines.
  note_->setText(lines.problem);
  model_->SetLines(std::move(lines), header_names_);
  table_->resizeColumnsToContents();
}

void PreviewPane::SetDialect(const CsvDialect& dialect) {
  // An equal dialect saves reading the file again. With no file shown yet, the new one is just
  // kept for the next ShowFile.
  if (dialect == dialect_) return;
  dialect_ = dialect;
  if (!path_.empty()) ShowFile(path_);
}

void PreviewPane::SetHeaderNames(bool header_names) {
  header_names_ = header_names;
  // A copy of the lines goes back in with the new flag, so the file is not read again. Keys and
  // items given by name resolve differently now, which shows after the next SetUse.
  PreviewLines lines = model_->Lines();
  model_->SetLines(std::move(lines), header_names_);
  table_->resizeColumnsToContents();
}

void PreviewPane::SetUse(const KeyTable& keys, const std::array<std::string, kMaxKeys>& key_names,
                         const std::string& items_text) {
  const PreviewLines& lines = model_->Lines();
  std::map<int, QStringList> marks;
  QStringList beyond;
  // Without lines there are no field counts to check a column against, so marks are set but no
  // warnings are given.
  const bool known = lines.problem.isEmpty() && !lines.rows.empty();
  const bool named = header_names_ && known;
  const auto column_of = [this](const std::string& name) { return ColumnOf(name); };
  key_columns_.clear();
  item_columns_.clear();
  // The clamp keeps the index within key_names whatever keycount says.
  for (int i = 0; i < std::clamp(keys.keycount, 0, kMaxKeys); ++i) {
    const std::string& name = key_names[static_cast<std::size_t>(i)];
    // A name goes before a position. keyptr counts from 0, so 2 means column 3.
    const int column =
        name.empty() ? keys.keyptr[static_cast<std::size_t>(i)] + 1 : column_of(name);
    if (column == 0) {
      // With the header names off, or no lines read, a name cannot be looked up, and that is no
      // reason for a warning.
      if (named)
        beyond << tr("Key %1 '%2' is no column of the header").arg(i + 1).arg(to_qstring(name));
      continue;
    }
    marks[column] << tr("key %1").arg(i + 1);
    key_columns_.insert(column);
    // The column is marked even so, as some lines may have it. With lines of 3 to 5 fields, key 1
    // on column 4 gives "Key 1 is column 4; the first lines have 3 to 5 fields".
    if (known && column > lines.narrowest) {
      beyond << tr("Key %1 is column %2").arg(i + 1).arg(column);
    }
  }
  // With header names the tokens are read as the job reads them.
  ItemPositions items;
  if (header_names_) items = parse_item_positions(items_text, true);
  // Text that is refused, perhaps half typed, still gets marks for the numbers in it. Resetting
  // items drops the refusal and any partial result; the names are then sized to the positions, so
  // the loop below finds an empty name for each and uses the position.
  if (!items.refusal.empty() || !header_names_) {
    items = {};
    items.positions = item_columns(items_text);
    items.names.resize(items.positions.size());
  }
  for (std::size_t i = 0; i < items.positions.size(); ++i) {
    const std::string& name = items.names[i];
    const int column = name.empty() ? items.positions[i] : column_of(name);
    if (column == 0) {
      if (named)
        beyond << tr("Item %1 '%2' is no column of the header").arg(i + 1).arg(to_qstring(name));
      continue;
    }
    marks[column] << tr("item");
    item_columns_.insert(column);
    if (known && column > lines.narrowest) {
      beyond << tr("Item %1 is column %2").arg(i + 1).arg(column);
    }
  }
  model_->SetMarks(std::move(marks));
  table_->resizeColumnsToContents();  // room for the marks
  // A reading problem stays in the note as ShowFile put it there; the marks are set all the same.
  if (!lines.problem.isEmpty()) return;
  note_->setText(beyond.isEmpty() ? QString() : beyond.join("; ") + "; " + fields_text(lines));
}

bool PreviewPane::DataIsUtf8() const {
  const PreviewLines& lines = model_->Lines();
  // While no line is read, the chosen encoding decides; after that, what the reading found.
  return lines.rows.empty() ? dialect_.encoding == TextEncoding::kUtf8 : lines.utf8;
}

std::string PreviewPane::FileBytes(const std::string& typed) const {
  if (DataIsUtf8()) return typed;
  QStringEncoder cp932("CP932");
  // Which encoding names are known depends on the Qt build, so a second one is tried. If neither
  // is known, or a character such as an emoji has no CP932 code, the typed UTF-8 bytes are
  // returned unchanged.
  if (!cp932.isValid()) cp932 = QStringEncoder("Shift_JIS");
  if (!cp932.isValid()) return typed;
  const QByteArray bytes = cp932.encode(to_qstring(typed));
  return cp932.hasError() ? typed : bytes.toStdString();
}

int PreviewPane::ColumnOf(const std::string& name) const {
  const PreviewLines& lines = model_->Lines();
  if (!header_names_ || !lines.problem.isEmpty() || lines.rows.empty()) return 0;
  // indexOf gives -1 for a name that is not there, so the sum is 0, which callers take as "no
  // column". Of two equal names the first one counts.
  return static_cast<int>(lines.rows.front().indexOf(to_qstring(name))) + 1;
}

// A token is read as SetUse reads the whole text: a name or position with
// the header names on, else the number it starts with.
int PreviewPane::item_column(std::string_view token) const {
  if (header_names_) {
    const ItemPositions item = parse_item_positions(token, true);
    if (item.refusal.empty() && item.positions.size() == 1) {
      return item.names[0].empty() ? item.positions[0] : ColumnOf(item.names[0]);
    }
  }
  const std::vector<int> columns = item_columns(std::string(token));
  // 0 stands for a token that names no column.
  return columns.size() == 1 ? columns[0] : 0;
}

std::string PreviewPane::ItemsWithout(const std::string& items_text, int column) const {
  std::string kept;
  for (const std::string_view token : typed_tokens(items_text)) {
    // Removing column 3 from "3 5:max 3:min" leaves "5:max". A token that resolves to 0 matches no
    // real column and stays as typed; runs of blanks shrink to one.
    if (item_column(token) == column) continue;
    if (!kept.empty()) kept += ' ';
    kept += token;
  }
  return kept;
}

QStringList PreviewPane::column_texts(int column) const {
  const PreviewLines& lines = model_->Lines();
  QStringList texts;
  if (!lines.problem.isEmpty()) return texts;
  // With header names the first line is no row.
  const std::size_t first = header_names_ && !lines.rows.empty() ? 1 : 0;
  for (std::size_t row = first; row < lines.rows.size(); ++row) {
    const QStringList& fields = lines.rows[row];
    // A line too short for the column gives an empty text and is not skipped, so the list has one
    // entry per row.
    texts << (column >= 1 && column <= fields.size() ? fields[column - 1] : QString());
  }
  return texts;
}

// The caller deletes the menu. `column` counts from 1, and the removal entries go by the columns
// of the last SetUse.
QMenu* PreviewPane::ColumnMenu(int column) {
  auto* menu = new QMenu(this);
  const struct {
    const char* text;
    bool numeric, descending;
  } keys[] = {
      {QT_TR_NOOP("Add as key: character, ascending"), false, false},
      {QT_TR_NOOP("Add as key: character, descending"), false, true},
      {QT_TR_NOOP("Add as key: numeric, ascending"), true, false},
      {QT_TR_NOOP("Add as key: numeric, descending"), true, true},
  };
  for (const auto& key : keys) {
    // The lambda copies `key`, since the local array is gone by the time an action is chosen.
    menu->addAction(tr(key.text), this,
                    [this, column, key] { emit keyChosen(column, key.numeric, key.descending); });
  }
  // The two date entries appear just when date_parts finds a date form in the column's texts.
  if (const std::optional<DateParts> date = date_parts(column_texts(column), !header_names_)) {
    const struct {
      const char* text;
      KeyPart part;
    } parts[] = {{QT_TR_NOOP("Add as key: year"), date->year},
                 {QT_TR_NOOP("Add as key: year and month"), date->year_month}};
    for (const auto& part : parts) {
      menu->addAction(tr(part.text), this, [this, column, part] {
        emit keyPartChosen(column, part.part.from, part.part.to);
      });
    }
  }
  if (key_columns_.contains(column)) {
    menu->addAction(tr("Remove key"), this, [this, column] { emit keyRemovalChosen(column); });
  }
  menu->addSeparator();
  // The item's operation goes on as the token's suffix ("5:max"), as the
  // command line's -i takes it.
  static const struct {
    const char* text;
    const char* suffix;
  } items[] = {
      {QT_TR_NOOP("Add as item (sum)"), ""},         {QT_TR_NOOP("Add as item (min)"), ":min"},
      {QT_TR_NOOP("Add as item (max)"), ":max"},     {QT_TR_NOOP("Add as item (mean)"), ":mean"},
      {QT_TR_NOOP("Add as item (count)"), ":count"},
  };
  for (const auto& item : items) {
    menu->addAction(tr(item.text), this, [this, column, item] {
      emit itemChosen(column, QString::fromLatin1(item.suffix));
    });
  }
  if (item_columns_.contains(column)) {
    menu->addAction(tr("Remove item"), this, [this, column] { emit itemRemovalChosen(column); });
  }
  return menu;
}

ResultPane::ResultPane(QWidget* parent) : QWidget(parent) {
  model_ = new PreviewModel(this, PreviewModel::Style::kOutput);
  table_ = make_table(model_, this);
  counts_ = new QLabel(this);
  counts_->setTextFormat(Qt::PlainText);
  auto* open_folder = new QPushButton(tr("Open folder"), this);
  // There is no folder to open until ShowOutput has set folder_.
  open_folder->setEnabled(false);
  open_folder_ = open_folder;
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(counts_, 1);
  bottom->addWidget(open_folder);
  folder_note_ = new QLabel(this);
  folder_note_->setTextFormat(Qt::PlainText);
  folder_note_->setWordWrap(true);
  folder_note_->hide();
  auto* column = new QVBoxLayout(this);
  column->addWidget(table_, 1);
  column->addLayout(bottom);
  column->addWidget(folder_note_);
  connect(open_folder, &QPushButton::clicked, this, [this] {
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(
        QString::fromLocal8Bit(folder_.data(), static_cast<qsizetype>(folder_.size()))));
    folder_note_->setText(
        opened ? QString() : tr("No file manager opened the folder %1").arg(display_text(folder_)));
    // A success hides the note that an earlier failure left.
    folder_note_->setVisible(!opened);
  });
}

void ResultPane::ShowOutput(const std::string& path, std::int64_t inrec, std::int64_t outrec,
                            const CsvDialect& dialect, bool header) {
  PreviewLines lines = read_preview(path, dialect);
  // English digit grouping whatever the user's locale: 1234567 reads "1,234,567".
  const QLocale english(QLocale::English);
  QString counts = tr("%1 records read, %2 lines written")
                       .arg(english.toString(static_cast<qlonglong>(inrec)),
                            english.toString(static_cast<qlonglong>(outrec)));
  if (!lines.problem.isEmpty()) counts += " (" + lines.problem + ")";
  counts_->setText(counts);
  model_->SetLines(std::move(lines), header);
  table_->resizeColumnsToContents();
  // A note about the last output's folder would not fit the new one.
  folder_note_->hide();
  std::error_code error;
  // A bare "totals.csv" has an empty parent path, so the path is made absolute first. If that
  // fails, folder_ is empty and the button stays disabled.
  folder_ = std::filesystem::absolute(path, error).parent_path().native();
  open_folder_->setEnabled(!error);
}

}  // namespace kelvorin
