#include "trend/WholeLineFile.h"

namespace {

constexpr char kLineEnd[] = "\r\n";

// Whether the file at `path` has bytes and its last one is not a line feed.
bool EndsInsideALine(const QString& path) {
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
    // shows in the write that meets it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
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
    qint64 written = m_file.write(data.data(), size);
    // A short write names no reason: the rest, written again, goes out or meets the error that
    // cut it.
    if (written > 0 && written < size) {
        const qint64 rest = m_file.write(data.data() + written, size - written);
        written = rest == size - written ? size : -1;
    }
    if (written != size)
        return Fail();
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

void WholeLineFile::Close() {
    if (m_file.isOpen())
        m_file.close();
}
