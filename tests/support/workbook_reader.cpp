/*
 * Turns an .xlsx file into plain maps that tests can query. ReadBack writes an embedded Python
 * script into the scratch folder, runs it with its output sent to a file, and parses that file
 * line by line into a ReadWorkbook. The first tab-separated field of a line says which member it
 * fills. The lookup methods then work on those maps alone, and give an empty or zero result for
 * what the workbook lacks.
 */
#include "workbook_reader.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "file_text.h"

namespace testsupport {
namespace {

// The tags and field counts printed here must match the checks in ReadBack, which skips a line
// that differs. None is printed as an empty field so the count stays fixed. In the shown lines
// backslashes are doubled first; done last, that step would also double the ones added for tab and
// LF.
const char* const kDumpScript = R"(import sys, re, zipfile, openpyxl
import xml.etree.ElementTree as ET
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
for row in ws.iter_rows():
    for c in row:
        if c.value is None and not c.has_style:
            continue
        v = c.value
        if hasattr(v, 'isoformat'):
            v = v.isoformat()
        fill = c.fill.fgColor.rgb if c.fill.fill_type == 'solid' else ''
        print('\t'.join(['cell', c.coordinate, c.data_type, '' if v is None else str(v),
                         c.number_format, str(bool(c.font.b)), str(c.font.sz), fill,
                         c.border.left.style or '', c.border.bottom.style or '']))
for k, d in ws.column_dimensions.items():
    if d.width:
        print('width\t%s\t%s' % (k, d.width))
setup = ws.sheet_properties.pageSetUpPr
for k, v in [('orientation', ws.page_setup.orientation),
             ('fit_to_page', setup.fitToPage if setup is not None else None),
             # 1 is the file format's default for both, left out of the file.
             ('fit_width', 1 if ws.page_setup.fitToWidth is None else ws.page_setup.fitToWidth),
             ('fit_height', 1 if ws.page_setup.fitToHeight is None else ws.page_setup.fitToHeight),
             ('print_title_rows', ws.print_title_rows), ('print_area', ws.print_area), ('freeze_panes', ws.freeze_panes),
             ('auto_filter', ws.auto_filter.ref), ('paper', ws.page_setup.paperSize),
             ('footer', ws.oddFooter.center.text),
             ('merged', ' '.join(sorted(str(r) for r in ws.merged_cells.ranges))),
             ('wrapped', ' '.join(sorted(c.coordinate for row in ws.iter_rows() for c in row
                                         if c.alignment is not None and c.alignment.wrap_text))),
             ('heights', ' '.join('%s:%s' % (k, d.height) for k, d in sorted(ws.row_dimensions.items())
                                  if d.height))]:
    print('sheet\t%s\t%s' % (k, '' if v is None else v))
# The shared texts decoded as a spreadsheet program does: openpyxl leaves
# the _xHHHH_ escapes of the file as they are.
z = zipfile.ZipFile(sys.argv[1])
if 'xl/sharedStrings.xml' in z.namelist():
    ns = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).iter(ns + 'si'):
        t = ''.join(x.text or '' for x in si.iter(ns + 't'))
        t = re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), t)
        print('shown\t' + t.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n'))
)";

using testsupport::Slurp;

// Keeps empty fields, so "sheet\tfooter\t" gives three parts with the last one empty. An empty
// line gives one empty part, so p[0] exists for every line in ReadBack.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

}  // namespace

const WorkbookCell& ReadWorkbook::operator[](const std::string& coordinate) const {
  // Static, because the method returns a reference that must outlive the call.
  static const WorkbookCell none{};
  const auto it = cells.find(coordinate);
  return it == cells.end() ? none : it->second;
}

// Returns 0 for a column without a width; the script prints no zero widths, so 0 means none was
// given.
double ReadWorkbook::Width(const std::string& column) const {
  const auto it = widths.find(column);
  return it == widths.end() ? 0 : it->second;
}

// Cells without a value, such as those that only carry a style, don't count. Returns "" when the
// row has no value at all.
std::string ReadWorkbook::LastColumn(int row) const {
  std::string last;
  const std::string digits = std::to_string(row);
  for (const auto& [coordinate, cell] : cells) {
    const std::size_t split = coordinate.find_first_of("0123456789");
    if (coordinate.substr(split) != digits || cell.value.empty()) continue;
    const std::string letters = coordinate.substr(0, split);
    // Length is compared first because plain string order puts "AA" before "Z", though column AA
    // lies to the right of Z.
    if (letters.size() > last.size() || (letters.size() == last.size() && letters > last)) {
      last = letters;
    }
  }
  return last;
}

// The file names in scratch are fixed, so calls sharing a folder must not overlap.
ReadWorkbook ReadBack(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  const std::filesystem::path script = scratch / "read_workbook.py";
  // The temporary stream is closed at the end of this statement, so the script is fully on disk
  // before python3 starts.
  std::ofstream(script) << kDumpScript;
  const std::filesystem::path out = scratch / "read_workbook.tsv";
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() +
                              "' > '" + out.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ReadWorkbook wb;
  const std::string text = Slurp(out);
  // Standard error goes to the same file, so text holds Python's traceback when the script fails.
  if (status != 0) wb.error = text.empty() ? "python3 failed" : text;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto p = Split(line);
    if (p[0] == "cell" && p.size() == 10) {
      // The fields after the coordinate follow the member order of WorkbookCell; reordering either
      // side would mix up the values.
      wb.cells[p[1]] = {p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]};
    } else if (p[0] == "sheet" && p.size() == 3) {
      wb.sheet[p[1]] = p[2];
    } else if (p[0] == "shown" && p.size() == 2) {
      wb.shown_texts.push_back(p[1]);
    } else if (p[0] == "width" && p.size() == 3) {
      wb.widths[p[1]] = std::stod(p[2]);
    }
  }
  std::filesystem::remove(script);
  std::filesystem::remove(out);
  return wb;
}

}  // namespace testsupport
