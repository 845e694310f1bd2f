#pragma once

#include <optional>
#include <string>
#include <string_view>

// Profiles and reports as files, for the companion and the window alike.

// Writes `text` to `path` whole or not at all: a profile or report cut short by a full disk would
// mislead. Empty, or why not.
std::string WriteWholeFile(const std::string& path, std::string_view text);
