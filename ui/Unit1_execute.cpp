// EXECUTE: hands the window's request to the job and shows what it reports.
#include "job/job.h"
#include "records/console.h"
#include "ui/Unit1.h"
#include "ui/application.h"

namespace kelvorin {

void TForm1::Button4Click(TObject*) {
  StderrConsole console;
  JobRequest request;
  request.input_path = Label1->Caption();
  request.output_path = Label2->Caption();
  request.items_text = Edit3->Text();
  request.keys = keys_;
  request.work_dir = ".";  // the process's current directory
  request.console = &console;
  const JobOutcome outcome = run_job(request);
  for (const JobStep& step : outcome.steps) show_job_step(step);
}

void TForm1::show_job_step(const JobStep& step) {
  switch (step.kind) {
    case JobStepKind::kProgressLabel:
      Label4->SetCaption(step.text);
      break;
    case JobStepKind::kResultLabel:
      Label3->SetCaption(step.text);
      break;
    case JobStepKind::kMessageBox:
      Application().MessageBox(step.text);
      break;
    case JobStepKind::kException:
      Application().ShowException(step.text);
      break;
  }
}

}  // namespace kelvorin
