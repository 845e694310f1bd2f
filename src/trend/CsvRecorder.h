#pragma once

#include "exchange/Measurement.h"

#include <QDateTime>
#include <QFile>

#include <string>

// The file's first line: time, device address, the two values as shown, the raw registers.
std::string CsvHeader();
// One reading as a line of the file, with its end of line (CRLF, as spreadsheets expect):
// local time as ISO 8601 with milliseconds and offset, the address, the illuminance and the
// reference current as shown (the current empty when the reply did not let it be computed), and
// the registers as decimal numbers separated by blanks (one field, so every line has the same
// columns whatever the number of registers polled).
std::string CsvLine(const QDateTime& time, const Measurement& measurement);

// Appends readings to a CSV file, one line at a time straight to the system, so a crash of the
// tool loses at most the line being written. The file only ever holds whole lines of ours: a
// line that cannot be written whole is cut off again, and a file that ends in the middle of a
// line (cut by someone else) gets a line break before the first line appended.
class CsvRecorder {
public:
    // Opens `path` for appending and, when the file is new or empty, writes the header (unless
    // `withHeader` is false: lines of another kind, kept whole the same way). False when the file
    // cannot be opened or the header cannot be written; ErrorText() says why.
    bool Open(const QString& path, bool withHeader = true);
    // False when the line could not be written whole: what was written of it is cut off, and
    // ErrorText() gives the system's reason. The file stays open until Close().
    bool Write(const std::string& line);
    void Close();

    bool IsOpen() const { return m_file.isOpen(); }
    QString Path() const { return m_file.fileName(); }
    QString ErrorText() const { return m_error; }

private:
    bool Fail();

    QFile m_file;
    QString m_error;
    qint64 m_wholeSize = 0;    // the file's size up to the end of its last whole line
    bool m_needsBreak = false; // the file ends inside a line
};
