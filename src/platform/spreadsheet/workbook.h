// The workbook backend: plays the spreadsheet application. It keeps the
// sheet in memory while the exporter fills it and, when made visible, writes
// it as a real .xlsx workbook (libxlsxwriter) and opens it with the viewer.
//
// It behaves as a spreadsheet running with the system's separators would:
// number pictures arrive in that notation ("#.##0,0" under the Brazilian
// settings) and are stored in the workbook's own, so the file shows right in
// any spreadsheet program; a text that is a formula made of one quoted text
// ("=\"abc\"") becomes that text, any other formula is refused; dates become
// date cells shown in the system's short date form; AutoFit fits each
// column to its widest shown text at the time of the call; WindowState has
// no effect.
//
// Files: into `file` when it is given (replaced whole), else into `folder`
// under a new name made of `name` (else the sheet's title, the first text of
// row 1) and the time, "Reposição de Estoque - Resumido - 02 Filial São
// Paulo Tatuapé - 31-03-2024 14.05.09.xlsx", characters a file name cannot
// hold replaced by "_", with " (2)", " (3)" … when the name is taken, so no
// export ever replaces another. A workbook is written whole or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/env/datetime.h"
#include "platform/format/format.h"
#include "platform/spreadsheet/automation.h"
#include "platform/spreadsheet/xlsx_writer.h"

namespace env {
class Settings;
}
namespace ui {
class Dialogs;
}

namespace spreadsheet {

struct WorkbookOptions {
  std::filesystem::path folder;  // where new workbooks go
  std::filesystem::path file;    // when set, the one file written instead
  std::string name;              // the new file's name before its time; empty: the title
  // Program that opens the written workbook, with blank-separated leading
  // arguments allowed ("libreoffice --calc"); "none" or empty opens nothing.
  std::string viewer = "xdg-open";
  ui::FormatSettings format;  // the system's separators and date form
  // Where a viewer that cannot be started is reported; without it the
  // failure is thrown.
  ui::Dialogs* dialogs = nullptr;
  // Told the path of each workbook written.
  std::function<void(const std::filesystem::path&)> saved;
  std::function<env::DateTime()> now = env::Now;

  // [spreadsheet] folder (env::SpreadsheetFolderPath) and viewer, and the
  // process's formatting settings.
  static WorkbookOptions FromSettings(const env::Settings& settings);
};

// Starts the backend. The application cannot be started when its folder (the
// file's folder when a file is given) cannot be created or written: that
// throws with the reason.
std::unique_ptr<ApplicationObject> StartWorkbook(const WorkbookOptions& options);
ApplicationFactory WorkbookFactory(WorkbookOptions options);

// A workbook of several sheets made at once (not through the automation
// calls): written whole into options.folder under a new name made of `name`
// and the time, then opened as a shown workbook is. Returns its path;
// throws the text to show.
std::filesystem::path ShowSheets(const std::vector<NamedSheet>& sheets, const std::string& name,
                                 const WorkbookOptions& options);

// Throws, as StartWorkbook does, when workbooks cannot be written into folder.
void CheckOutputFolder(const std::filesystem::path& folder, bool create);

// A number picture written with the given separators, in the workbook's
// notation ("." decimal point, "," thousands). Quoted and escaped literal
// characters are kept.
std::string ToWorkbookNotation(const std::string& picture, const ui::FormatSettings& format);

// Starts the viewer on path; an empty result means it started, else the
// reason it could not. A viewer that gives up at once (within a second, with
// a failing exit status, as xdg-open does when no program opens the file)
// counts as one that could not start; one still running then, or ended
// well, is never waited for.
std::string LaunchViewer(const std::string& viewer, const std::filesystem::path& path);

}  // namespace spreadsheet
