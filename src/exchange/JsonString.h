#pragma once

#include <string>
#include <string_view>

// `text` as a JSON string, quotes included: quotes and backslashes escaped, line feeds, carriage
// returns and tabs as \n, \r and \t, other control characters as \u00XX; every other byte (UTF-8
// included) as it is.
std::string JsonString(std::string_view text);
