#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A file that is only ever small (a profile), read no further than a limit: a device such as
// /dev/zero, a FIFO or a wrong file of gigabytes given in its place must not be read whole into
// memory.
struct SmallFile {
    std::optional<std::string> bytes; // all of it, when it could be read and is within the limit
    bool tooLarge = false;            // it holds more than the limit: not read on
    std::string why;                  // the system's reason, when it could not be read
};

// A regular file is measured first and refused unread when it is larger than `limit`; anything
// else (a device, a FIFO, a file that grows meanwhile) is read no further than `limit` + 1 bytes.
SmallFile ReadSmallFile(const std::string& path, std::size_t limit);
