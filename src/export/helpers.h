// Small helpers the screen's handlers share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/env/datetime.h"

namespace exporting {

// The decimal digits of text, in their order ("  12a3 " gives "123").
std::string DigitsOnly(std::string_view text);

// A date as a quoted month/day/year SQL literal: 31 December 2023 gives
// '12/31/2023'. Built from the date itself, so the literal is valid whatever
// the short date form is.
std::string SqlDateText(env::Date date);

// The "Windows folder" of the settings, without a trailing separator. Paths
// under it are built with "/" ("temp/rep_item_ped.xml").
std::filesystem::path WindowsFolder();

}  // namespace exporting
