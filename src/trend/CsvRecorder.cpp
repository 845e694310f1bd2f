#include "trend/CsvRecorder.h"

#include "trend/IsoTime.h"

#include <QTimeZone>

namespace {

// Excel opens a UTF-8 file without this mark in the system's code page, and the Chinese
// header would not be readable there.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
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

std::string CsvHeader() { return "时间,地址,光照度,参考电流(mA),寄存器\r\n"; }

std::string CsvLine(const QDateTime& time, const Measurement& measurement) {
    std::string line = IsoTime(time);
    line += ',' + std::to_string(measurement.address);
    line += ',' + (measurement.illuminance ? measurement.illuminance->text : std::string());
    line += ',' + (measurement.current ? measurement.current->text : std::string());
    line += ',';
    for (std::size_t i = 0; i < measurement.registers.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += std::to_string(measurement.registers[i]);
    }
    line += kLineEnd;
    return line;
}

bool CsvRecorder::Open(const QString& path, bool withHeader) {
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
    if (withHeader && m_wholeSize == 0 && !Write(kUtf8Mark + CsvHeader())) {
        m_file.close();
        return false;
    }
    return true;
}

bool CsvRecorder::Write(const std::string& line) {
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

bool CsvRecorder::Fail() {
    m_error = m_file.errorString();
    // The part of the line that went out is cut off, so the file ends with a whole line.
    if (m_file.size() > m_wholeSize && !m_file.resize(m_wholeSize))
        m_needsBreak = true;
    return false;
}

void CsvRecorder::Close() {
    if (m_file.isOpen())
        m_file.close();
}
