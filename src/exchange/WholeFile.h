#pragma once

#include <string>
#include <string_view>

// Files the tool writes whole (profiles, reports, the chart's picture), for the companion and the
// window alike.

// Writes `text` to `path` whole or not at all: a profile or report cut short by a full disk would
// mislead. A regular file (or a new one) is written beside itself, synced and renamed over the
// old one, which keeps its permission bits; when anything fails the old file stays as it was and
// no new one is left. Through a symbolic link its target is replaced and the link kept. A path
// that is no regular file (a device such as /dev/null, a FIFO, a terminal) is written in place,
// as a stream: renaming over it would replace the device with a file. Empty, or the system's
// reason why not.
std::string WriteWholeFile(const std::string& path, std::string_view text);

// Writes all of `text` to the open `fd`, again after a short write or a signal: 0, or the
// system's error (errno) from the write that failed.
int WriteAll(int fd, std::string_view text);
