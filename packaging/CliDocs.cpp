// Writes the manual page and the bash completion of px95r72-cli from the descriptions its
// --help prints, so that the three cannot drift apart.
//   px_cli_docs MANPAGE COMPLETION

#include "cli/CliOptions.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: px_cli_docs MANPAGE COMPLETION\n", stderr);
        return 2;
    }
    if (!WriteFile(argv[1], CliManPage()) || !WriteFile(argv[2], CliBashCompletion())) {
        std::fputs("px_cli_docs: cannot write the files\n", stderr);
        return 1;
    }
    return 0;
}
