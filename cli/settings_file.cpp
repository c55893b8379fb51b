/*
 * Loads the settings from the --config path, or env::SettingsPath() without one, and makes them
 * current.
 */
#include "cli/settings_file.h"

#include <filesystem>

#include "platform/env/settings.h"

namespace cli {

void UseConfig(const Options& o) {
  const auto it = o.values.find("config");
  env::SetCurrentSettings(env::Settings::LoadFile(
      it != o.values.end() ? std::filesystem::path(it->second) : env::SettingsPath()));
}

}  // namespace cli
