#pragma once

// The languages the tool speaks: the window's and the companion's. Each text the tool says is
// written once per language, beside the other.
enum class Language {
    Chinese, // the window, and the files it writes
    English, // the companion, its report, its journal
};
