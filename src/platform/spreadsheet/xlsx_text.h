// Texts as a workbook file must hold them so that a spreadsheet program
// shows them exactly.
#pragma once

#include <string>

namespace spreadsheet {

// A workbook reads "_xHHHH_" in a text as the character of code HHHH: the
// underscore of such a sequence that is part of the text is written as
// "_x005F_", so "_x0041_" shows as "_x0041_" and not as "A".
std::string EscapedForWorkbook(const std::string& text);

}  // namespace spreadsheet
