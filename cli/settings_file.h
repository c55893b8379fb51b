// The settings file a run of the batch command reads.
#pragma once

#include "cli/options.h"

namespace cli {

// Loads the settings file named by --config, else the default one.
void UseConfig(const Options& o);

}  // namespace cli
