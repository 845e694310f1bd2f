#pragma once

#include <QFile>
#include <QString>

#include <string>

// Appends lines to a file, one at a time straight to the system, so a crash of the tool loses at
// most the line being written. The file only ever holds whole lines of ours: a line that cannot
// be written whole is cut off again, and a file that ends in the middle of a line (cut by someone
// else) gets a line break before the first line appended. The recording's CSV and the
// companion's JSON lines both go out this way.
class WholeLineFile {
public:
    // Opens `path` for appending and, when the file is new or empty, writes `header` (nothing when
    // it is empty). False when the file cannot be opened or the header cannot be written;
    // ErrorText() says why.
    bool Open(const QString& path, const std::string& header = {});
    // False when the line could not be written whole: what was written of it is cut off, and
    // ErrorText() gives the system's reason. The file stays open until Close().
    bool Write(const std::string& line);
    // False when the system refused the close, and with it perhaps lines it had taken; ErrorText()
    // says why.
    bool Close();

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
