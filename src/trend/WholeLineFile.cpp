#include "trend/WholeLineFile.h"

#include <QFileInfo>

namespace {

constexpr char kLineEnd[] = "\r\n";

// Whether the file at `path` has bytes and its last one is not a line feed. Only a regular file
// is looked into: opening a FIFO to read would wait for a writer and take what it writes.
bool EndsInsideALine(const QString& path) {
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || !file.seek(file.size() - 1))
        return false;
    char last = 0;
    return file.getChar(&last) && last != '\n';
}

} // namespace

bool WholeLineFile::Open(const QString& path, const std::string& header) {
    Close();
    m_error.clear();
    m_needsBreak = EndsInsideALine(path);
    m_file.setFileName(path);
    // Unbuffered: every write goes to the system at once, and a full disk or a removed drive
    // shows in the write that meets it. A device or a FIFO is written in place: it has no end to
    // append at, and asked to, Qt would try to seek one.
    const bool exists = QFileInfo::exists(path);
    const QIODevice::OpenMode append =
        !exists || QFileInfo(path).isFile() ? QIODevice::Append : QIODevice::OpenMode{};
    if (!m_file.open(QIODevice::WriteOnly | append | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    m_wholeSize = m_file.size();
    if (!header.empty() && m_wholeSize == 0 && !Write(header)) {
        m_file.close();
        return false;
    }
    return true;
}

bool WholeLineFile::Write(const std::string& line) {
    const std::string data = m_needsBreak ? kLineEnd + line : line;
    const auto size = static_cast<qint64>(data.size());
    // A short write names no reason: the rest, written again, goes out or meets the error that
    // cut it.
    for (qint64 written = 0; written < size;) {
        const qint64 now = m_file.write(data.data() + written, size - written);
        if (now <= 0)
            return Fail();
        written += now;
    }
    m_wholeSize += size;
    m_needsBreak = false;
    return true;
}

bool WholeLineFile::Fail() {
    m_error = m_file.errorString();
    // The part of the line that went out is cut off, so the file ends with a whole line.
    if (m_file.size() > m_wholeSize && !m_file.resize(m_wholeSize))
        m_needsBreak = true;
    return false;
}

bool WholeLineFile::Close() {
    if (!m_file.isOpen())
        return true;
    m_file.close();
    // Where the system only says at the close (a network file system), the last lines may not
    // have been kept after all.
    if (m_file.error() == QFileDevice::NoError)
        return true;
    m_error = m_file.errorString();
    return false;
}
