// reposicao excel resumido|completo: the grid computed as "processar" does,
// then the short or full spreadsheet report written as a workbook, whose
// path is printed. No viewer is opened.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "cli/run.h"
#include "cli/stderr_dialogs.h"
#include "platform/env/settings.h"
#include "platform/format/format.h"
#include "platform/spreadsheet/workbook.h"
#include "platform/ui/progress.h"
#include "replenishment/reports/reports.h"
#include "replenishment/run/choices.h"

namespace cli {

// Arguments and the output path are settled before Compute, and the report is built from the
// computed grid afterwards. The workbook's path reaches standard output only when the report
// succeeded and a file was saved, so a caller can take that line as the result.
int Excel(int argc, char** argv) {
  auto parsed = ParseRun(argc, argv, {"saida", "ordem"}, {});
  if (!parsed) return 0;
  Options& o = *parsed;
  const std::string kind = o.positional.empty() ? "" : o.positional.front();
  if (kind != "resumido" && kind != "completo") {
    throw UsageError("Informe o relatório: excel resumido ou excel completo.");
  }
  // The report's kind is taken out before ReadRunOptions is given the options. The test above has
  // already refused an empty list, so there is a first element to erase.
  o.positional.erase(o.positional.begin());
  // The short report in picking order: by "Localização".
  bool by_location = false;
  // Without --ordem the order is the grid's, the same as "grade", which is also accepted for the
  // full report.
  if (const auto it = o.values.find("ordem"); it != o.values.end()) {
    if (it->second != "localizacao" && it->second != "grade") {
      throw UsageError("Ordem inválida: \"" + it->second + "\" (use localizacao ou grade).");
    }
    by_location = it->second == "localizacao";
    if (by_location && kind != "resumido") {
      throw UsageError("--ordem localizacao vale só para o excel resumido.");
    }
  }
  StderrDialogs dialogs;
  Run run(dialogs, ReadRunOptions(o));
  run.show_progress = o.Has("progresso");

  spreadsheet::WorkbookOptions output =
      spreadsheet::WorkbookOptions::FromSettings(env::CurrentSettings());
  output.viewer = "none";
  output.dialogs = &dialogs;
  if (const auto it = o.values.find("saida"); it != o.values.end()) {
    if (it->second.empty()) throw UsageError("Informe o arquivo ou a pasta em --saida.");
    std::error_code ec;
    // With an error code this call does not throw: a path that does not exist or cannot be
    // examined gives false and is taken as the file to write. An existing folder "saida" sets
    // output.folder; a new "saida/rel.xlsx" sets output.file.
    if (std::filesystem::is_directory(it->second, ec)) {
      output.folder = it->second;
    } else {
      output.file = it->second;
    }
  }
  // Before the computation, so that a path that cannot be written costs
  // nothing and says why.
  try {
    if (output.file.empty()) {
      spreadsheet::CheckOutputFolder(output.folder, true);
    } else {
      spreadsheet::CheckOutputFolder(output.file.parent_path(), false);
    }
  } catch (const std::exception& e) {
    PrintMessage(e.what());
    return kExitMessage;
  }
  std::filesystem::path written;
  // The callback keeps a reference to written, so it must not be called after this function
  // returns. The path stays empty until a save is reported.
  output.saved = [&written](const std::filesystem::path& p) { written = p; };

  if (!Compute(run)) return kExitMessage;
  // These values are given by position, so their order must follow the fields of ReportChoices.
  replenishment::ReportChoices choices{run.choices.branch_name_shown,
                                       run.choices.start,
                                       run.choices.end,
                                       run.choices.deduct_shipped,
                                       run.choices.sale_type_code,
                                       {},
                                       {},
                                       run.choices.cover_days};
  if (choices.deduct_shipped && !choices.sale_type_code_shown.empty()) {
    choices.sale_type_name_shown =
        replenishment::SaleTypeName(run.dados, choices.sale_type_code_shown);
  }
  // The picture "00" pads to two digits, so branch 7 is shown as "07"; without a branch number the
  // code stays as it was.
  if (run.choices.branch_number) {
    choices.branch_code_shown = ui::FormatFloat("00", *run.choices.branch_number);
  }
  choices.by_location = by_location;
  // The name is derived from the choices, so they must be complete by now, and it must be set
  // before WorkbookFactory receives output below.
  output.name = replenishment::ReportWorkbookName(kind == "completo", choices);
  memtable::Table cds4("cds4", replenishment::ReportFields());
  ui::CountingProgress progress;
  replenishment::ReportContext context{run.cds3, cds4,      run.dados,
                                       dialogs,  &progress, spreadsheet::WorkbookFactory(output),
                                       &run.summary.branch};
  const auto outcome =
      kind == "resumido" ? replenishment::ShortReport(choices, replenishment::kReportTitle, context)
                         : replenishment::FullReport(choices, replenishment::kReportTitle, context);
  // Success needs both the outcome and a saved path; either one missing gives exit code 1.
  if (outcome != exporting::ExportOutcome::Shown || written.empty()) {
    // The screen leaves a partly filled workbook open for the user; here it
    // would only be mistaken for a report.
    if (!written.empty()) std::filesystem::remove(written);
    return kExitMessage;
  }
  std::cout << written.string() << '\n';
  return 0;
}

}  // namespace cli
