// The preview of the chosen input and of the job's output: their first lines
// as a table, columns numbered from 1 as the keys and items count them. A
// click on a column's number offers it as a key or an item.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "records/keys/key_table.h"
#include "records/text/csv_dialect.h"
#include "ui/preview_text.h"

class QLabel;
class QMenu;
class QTableView;

namespace kelvorin {

class PreviewModel : public QAbstractTableModel {
 public:
  // A preview numbers its columns (and names them beside the numbers); an
  // output's table names them by its header line alone and sets numbers
  // to the right, as totals are read.
  enum class Style { kPreview, kOutput };
  explicit PreviewModel(QObject* parent, Style style = Style::kPreview)
      : QAbstractTableModel(parent), style_(style) {}
  // With `header_names` the first line names the columns and is not a row.
  void SetLines(PreviewLines lines, bool header_names);
  // What each 1-based column is used as, shown after its number.
  void SetMarks(std::map<int, QStringList> marks);
  const PreviewLines& Lines() const { return lines_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  int first_row() const { return header_names_ && !lines_.rows.empty() ? 1 : 0; }
  Style style_;
  PreviewLines lines_;
  bool header_names_ = false;
  std::map<int, QStringList> marks_;
};

// The input's preview with its note line below it.
class PreviewPane : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewPane(QWidget* parent = nullptr);
  void ShowFile(const std::string& path);
  void SetHeaderNames(bool header_names);
  // Cuts the lines as a job of that dialect will, and shows the file again.
  void SetDialect(const CsvDialect& dialect);
  // Marks the columns in use and points out those beyond the previewed
  // lines' fields. `items_text` is COMPACTION KEYS as typed. With header
  // names, a key or item named by its column (`key_names`, the item's
  // token) is marked there, or pointed out when the header lacks it.
  void SetUse(const KeyTable& keys, const std::array<std::string, kMaxKeys>& key_names,
              const std::string& items_text);
  // Typed text (UTF-8) as the bytes the input holds it in: unchanged for a
  // UTF-8 input, else CP932 (unchanged when it has no CP932 form). Without
  // a preview the dialect's encoding decides.
  std::string FileBytes(const std::string& typed) const;
  // Whether the input's bytes are read as UTF-8, else as CP932: as the
  // preview read them, or without a preview as the dialect's encoding says.
  bool DataIsUtf8() const;
  // The 1-based column of the header line that `name` (typed, UTF-8) names;
  // 0 when the header names are off, unknown, or lack it.
  int ColumnOf(const std::string& name) const;
  // COMPACTION KEYS as typed without the tokens that name `column`, the
  // others kept as typed and joined by one blank.
  std::string ItemsWithout(const std::string& items_text, int column) const;
  // The menu a click on column `column` (1-based) opens; the caller owns it.
  // It offers to remove the column's key or item where it is one (SetUse),
  // and its year, or year and month, as a key where its first lines look
  // like dates (ui/date_column.h).
  QMenu* ColumnMenu(int column);
  // The table keeps room for at least `rows` rows under its header, in the
  // pane's font.
  void SetMinimumRows(int rows);

  QTableView* Table() const { return table_; }
  QLabel* Note() const { return note_; }
  PreviewModel* Model() const { return model_; }

 signals:
  void keyChosen(int column, bool numeric, bool descending);
  // A character key, ascending, on characters from to to of the column.
  void keyPartChosen(int column, int from, int to);
  // `suffix` is the operation as -i writes it after the column: "" for a
  // sum, ":min", ":max", ":mean" or ":count".
  void itemChosen(int column, const QString& suffix);
  // Every key, or every item token, on the column is to go.
  void keyRemovalChosen(int column);
  void itemRemovalChosen(int column);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // The column's texts in the previewed lines, the header line's first.
  QStringList column_texts(int column) const;
  // The column of one item token as typed; 0 for none.
  int item_column(std::string_view token) const;

  void fit_rows();
  PreviewModel* model_;
  QTableView* table_;
  QLabel* note_;
  int minimum_rows_ = 0;
  std::string path_;
  bool header_names_ = false;
  CsvDialect dialect_;
  std::set<int> key_columns_;  // as SetUse last marked them
  std::set<int> item_columns_;
};

// The output's first lines after a job, with the counts and "Open folder".
class ResultPane : public QWidget {
  Q_OBJECT

 public:
  explicit ResultPane(QWidget* parent = nullptr);
  // The output cut as the job wrote it (`dialect`); with `header` its first
  // line names the columns. Each column is as wide as its widest text.
  void ShowOutput(const std::string& path, std::int64_t inrec, std::int64_t outrec,
                  const CsvDialect& dialect, bool header);
  QTableView* Table() const { return table_; }
  QLabel* Counts() const { return counts_; }
  QWidget* OpenFolderButton() const { return open_folder_; }
  // Says when no program opened the folder.
  QLabel* FolderNote() const { return folder_note_; }

 private:
  PreviewModel* model_;
  QTableView* table_;
  QLabel* counts_;
  QWidget* open_folder_;
  QLabel* folder_note_;
  std::string folder_;
};

}  // namespace kelvorin
