#pragma once

#include "form/FormView.h"

#include <string>

// The address lblurl shows, with its closing slash. A neutral address under a reserved
// example domain.
inline constexpr const char* kMakerAddress = "https://px95r72.example.com/";

// The address without its closing slash.
std::string MakerWebAddress();

// Asks the desktop to open the maker's web page; the result is ignored.
void OpenWebPage(FormView& view);
