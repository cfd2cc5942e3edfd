// The job beside the window: a worker thread, the controls disabled while it
// runs, its steps and progress shown as they happen, and the ways to stop it.
// The input is a named pipe fed by the test, so the job runs exactly as long
// as the test wants.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "ui/recording_dialogs.h"

namespace kelvorin {
namespace {

QByteArray bytes(const std::string& text) {
  return QByteArray::fromStdString(text);
}

// Long enough for a slow machine or a sanitizer build; a passing test waits
// only as long as the job takes.
constexpr int kJobTimeoutMs = 60'000;

// The job's work files are in a hidden folder of its own in the work directory.
bool work_file_exists(const QString& name) {
  for (const QString& folder :
       QDir(".").entryList({".kelvorin-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (QFile::exists(folder + "/" + name)) return true;
  }
  return false;
}

QStringList files_here() {
  return QDir(".").entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// Writes records into a named pipe from its own thread, a batch at a time,
// until told to finish (then it closes the pipe: the input ends) or until the
// reader closes its end (the job stopped).
class PipeFeeder {
 public:
  explicit PipeFeeder(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] { feed(); });
  }
  ~PipeFeeder() {
    finish();
    thread_.join();
  }
  // The batches go on until the given number of records is written.
  void write_until(std::int64_t records) { limit_.store(records); }
  void finish() { finish_.store(true); }
  std::int64_t written() const { return written_.load(); }
  bool reader_gone() const { return reader_gone_.load(); }

 private:
  void feed() {
    const int fd = ::open(path_.c_str(), O_WRONLY);  // waits for the job to open it
    if (fd < 0) return;
    std::int64_t n = 0;
    while (true) {
      if (n >= limit_.load()) {
        if (finish_.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::string batch;
      for (int i = 0; i < 500; ++i, ++n) {
        batch += "k" + std::to_string(n % 97) + "," + std::to_string(n % 10) + "\n";
      }
      if (::write(fd, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size())) {
        reader_gone_.store(true);  // EPIPE: the job closed the input
        break;
      }
      written_.store(n);
    }
    ::close(fd);
  }

  std::string path_;
  std::atomic<std::int64_t> limit_{0};
  std::atomic<std::int64_t> written_{0};
  std::atomic<bool> finish_{false};
  std::atomic<bool> reader_gone_{false};
  std::thread thread_;
};

}  // namespace

class JobTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }  // the feeder sees EPIPE instead

  void init() {
    directory_ = std::make_unique<QTemporaryDir>();
    QVERIFY(directory_->isValid());
    previous_directory_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(directory_->path()));
    QCOMPARE(::mkfifo("input", 0600), 0);
    window_ = std::make_unique<TestWindow>();
    form().Edit3->SetText("2");
    form().job_memory_budget = 16 * 1024;  // work files after a few hundred records
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    feeder_ = std::make_unique<PipeFeeder>("input");
  }
  void cleanup() {
    if (feeder_) feeder_->finish();
    window_.reset();  // stops a job still running and waits for it
    feeder_.reset();
    QVERIFY(QDir::setCurrent(previous_directory_));
    directory_.reset();
  }

  void jobRunsBesideTheWindowWithItsControlsDisabled() {
    form().Label3->SetCaption("COMPACTION COMPLETED");  // an earlier job's result
    execute();
    QVERIFY(form().Job().running());
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(bytes(form().Label4->Caption()), QByteArray("SORTING STARTED!"),
                              kJobTimeoutMs);
    for (QWidget* control : job_controls()) QVERIFY(!control->isEnabled());
    QVERIFY(form().Button1->isEnabled());  // EXIT asks, as the close box does
    QVERIFY(form().ProgressBar1->isVisible());
    QVERIFY(form().Button8->isVisible());

    // The window takes no input for the job meanwhile.
    form().Button6->click();
    QCOMPARE(form().Keys().keycount, 1);

    feeder_->write_until(140'000);  // the sort tells every 65,536 records
    QTRY_VERIFY_WITH_TIMEOUT(feeder_->written() >= 140'000, kJobTimeoutMs);
    // The band counts the records read while the job runs.
    QTRY_VERIFY_WITH_TIMEOUT(form().Label20->Caption().ends_with(" records read") &&
                                 form().Label20->Caption() != "0 records read",
                             kJobTimeoutMs);
    feeder_->finish();
    QTRY_VERIFY_WITH_TIMEOUT(!form().Job().running(), kJobTimeoutMs);
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kMessage, "Kelvorin", "inrec=140000 outrec=97"}}));
    QCOMPARE(bytes(form().Label4->Caption()), QByteArray("SORT COMPLETED"));
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray("COMPACTION COMPLETED"));
    for (QWidget* control : job_controls()) QVERIFY(control->isEnabled());
    QVERIFY(!form().ProgressBar1->isVisible());
    QVERIFY(!form().Button8->isVisible());
    QCOMPARE(files_here(), (QStringList{"input", "output"}));
  }

  void cancelStopsTheJobAndRemovesEveryWorkFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape") << "escape";
  }
  void cancelStopsTheJobAndRemovesEveryWorkFile() {
    QFETCH(QString, how);
    execute();
    feeder_->write_until(1'000'000'000);  // until the job stops reading
    QTRY_VERIFY_WITH_TIMEOUT(work_file_exists("SORTWORK.1"), kJobTimeoutMs);
    if (how == "cancel") {
      QTest::mouseClick(form().Button8, Qt::LeftButton);
    } else {
      QTest::keyClick(&form(), Qt::Key_Escape);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!form().Job().running(), kJobTimeoutMs);
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray("interrupted"));
    QVERIFY(dialogs().boxes.empty());
    QCOMPARE(files_here(), QStringList{"input"});  // no work file, no intermediate, no output
    for (QWidget* control : job_controls()) QVERIFY(control->isEnabled());
    QVERIFY(form().isVisible());
  }

  // Cancel is there as EXECUTE starts the job, before the job reports its
  // sort: a click at once is not lost.
  void cancelRightAfterExecuteStopsTheJob() {
    execute();
    QVERIFY(form().Button8->isVisible());
    QVERIFY(form().Button8->isEnabled());
    QVERIFY(form().ProgressBar1->isVisible());
    QTest::mouseClick(form().Button8, Qt::LeftButton);
    feeder_->write_until(1'000'000'000);  // until the job stops reading
    QTRY_VERIFY_WITH_TIMEOUT(!form().Job().running(), kJobTimeoutMs);
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray("interrupted"));
    QVERIFY(dialogs().boxes.empty());
    QCOMPARE(files_here(), QStringList{"input"});
    QVERIFY(!form().Button8->isVisible());
  }

  void closeBoxAsksThenStopsTheJobAndCloses() {
    execute();
    feeder_->write_until(1'000'000'000);
    QTRY_VERIFY_WITH_TIMEOUT(work_file_exists("SORTWORK.0"), kJobTimeoutMs);
    QVERIFY(!form().close());  // No: the job goes on
    QVERIFY(form().Job().running());
    QVERIFY(form().isVisible());
    dialogs().replies = {true};
    form().close();  // Yes: stopped, cleaned up, then closed
    QTRY_VERIFY_WITH_TIMEOUT(!form().Job().running(), kJobTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!form().isVisible(), kJobTimeoutMs);
    const std::string question = "A job is running. Stop it and close the window?";
    QCOMPARE(dialogs().boxes, (std::vector<ShownBox>{{ShownBox::kQuestion, "Kelvorin", question},
                                                     {ShownBox::kQuestion, "Kelvorin", question}}));
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray("interrupted"));
    QCOMPARE(files_here(), QStringList{"input"});
  }

  // The user answers too late: the job ended while the question was open. The
  // question goes, the job's result shows and the window stays.
  void closeQuestionIsWithdrawnWhenTheJobEnds() {
    form().Button4->setFocus();
    execute();
    feeder_->write_until(1000);
    QTRY_VERIFY_WITH_TIMEOUT(feeder_->written() >= 1000, kJobTimeoutMs);
    dialogs().replies = {true};
    dialogs().while_asking = [this] {
      feeder_->finish();
      QTRY_VERIFY_WITH_TIMEOUT(!form().Job().running(), kJobTimeoutMs);
    };
    form().close();
    QCOMPARE(dialogs().withdrawals, 1);
    QCOMPARE(dialogs().boxes,
             (std::vector<ShownBox>{{ShownBox::kQuestion, "Kelvorin",
                                     "A job is running. Stop it and close the window?"},
                                    {ShownBox::kMessage, "Kelvorin", "inrec=1000 outrec=97"}}));
    QVERIFY(form().isVisible());
    QCOMPARE(bytes(form().Label3->Caption()), QByteArray("COMPACTION COMPLETED"));
    QCOMPARE(files_here(), (QStringList{"input", "output"}));
    // Not on EXIT nor on EXECUTE: Return neither closes the window nor runs the job again.
    QCOMPARE(QApplication::focusWidget(), form().Edit3);
  }

  // Closing the window's object while a job runs stops the job and waits for
  // its clean-up.
  void destroyingTheWindowStopsTheJob() {
    execute();
    feeder_->write_until(1'000'000'000);
    QTRY_VERIFY_WITH_TIMEOUT(work_file_exists("SORTWORK.0"), kJobTimeoutMs);
    window_.reset();
    QCOMPARE(files_here(), QStringList{"input"});
  }

 private:
  TForm1& form() { return window_->form(); }
  RecordingDialogs& dialogs() { return window_->dialogs(); }
  void execute() { form().Button4->click(); }
  QList<QWidget*> job_controls() {
    TForm1& f = form();
    return {f.Button2, f.Button3, f.Button4, f.Button5,     f.Button6,    f.Button7,
            f.Edit1,   f.Edit2,   f.Edit3,   f.RadioGroup1, f.RadioGroup2};
  }

  std::unique_ptr<QTemporaryDir> directory_;
  QString previous_directory_;
  std::unique_ptr<TestWindow> window_;
  std::unique_ptr<PipeFeeder> feeder_;
};

}  // namespace kelvorin

QTEST_MAIN(kelvorin::JobTest)
#include "Unit1_job_test.moc"
