// The demo's fixed tour of the screen: it finds the screen among the top
// windows, drives it as a user would and saves a picture at each step.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// Starts the tour on the event loop; it ends by closing the screen. Returns
// at once. The pictures' paths are collected in saved as they are written.
void StartTour(const std::filesystem::path& folder, std::vector<std::string>& saved);

// Closes the screen after that many milliseconds (answering a message box
// that is open over it). Needs the Qt application.
void CloseScreenAfter(int milliseconds);
// Closes the screen now, or as soon as it is shown.
void CloseScreen();

}  // namespace host
