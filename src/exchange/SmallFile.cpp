/*
 * Reads a file into memory through QFile, but only up to a limit, and reports a failure in why and
 * an oversized file in tooLarge. A regular file's size is checked before any read. Other files are
 * read in a loop that asks for at most one byte past the limit.
 */
#include "exchange/SmallFile.h"

#include <QFile>
#include <QString>

SmallFile ReadSmallFile(const std::string& path, std::size_t limit) {
    SmallFile read;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        read.why = file.errorString().toStdString();
        return read;
    }
    const auto most = static_cast<qint64>(limit);
    // isSequential is true for devices and FIFOs, whose size tells nothing, so only random-access
    // files are refused on their size.
    if (!file.isSequential() && file.size() > most) {
        read.tooLarge = true;
        return read;
    }
    // One byte past the limit tells a file of exactly `limit` bytes from a larger one.
    std::string bytes(limit + 1, '\0');
    qint64 got = 0;
    // Example: with limit 10, a 15-byte stream stops once got reaches 11 and is tooLarge; a
    // 10-byte file ends on a zero read with got at 10.
    while (got <= most) {
        const qint64 chunk = file.read(bytes.data() + got, most + 1 - got);
        if (chunk < 0) {
            read.why = file.errorString().toStdString();
            return read;
        }
        if (chunk == 0)
            break;
        got += chunk;
    }
    if (got > most) {
        read.tooLarge = true;
        return read;
    }
    bytes.resize(static_cast<std::size_t>(got));
    read.bytes = std::move(bytes);
    return read;
}
