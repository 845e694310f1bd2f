#include "trend/CsvRecorder.h"

#include <QTimeZone>

#include <cstdlib>

namespace {

// Excel opens a UTF-8 file without this mark in the system's code page, and the Chinese
// header would not be readable there.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

} // namespace

std::string CsvHeader() { return "时间,地址,光照度,参考电流(mA),寄存器\r\n"; }

std::string CsvLine(const QDateTime& time, const Measurement& measurement) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    const QString stamp = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                          QStringLiteral("%1%2:%3")
                              .arg(offset < 0 ? '-' : '+')
                              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    std::string line = stamp.toStdString();
    line += ',' + std::to_string(measurement.address);
    line += ',' + measurement.illuminance;
    line += ',' + measurement.current;
    line += ',';
    for (std::size_t i = 0; i < measurement.registers.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += std::to_string(measurement.registers[i]);
    }
    line += "\r\n";
    return line;
}

bool CsvRecorder::Open(const QString& path) {
    Close();
    m_file.setFileName(path);
    // Unbuffered: every write goes to the system at once, and a full disk or a removed drive
    // shows in the write that meets it.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    if (m_file.size() == 0 && !Write(kUtf8Mark + CsvHeader())) {
        m_file.close();
        return false;
    }
    return true;
}

bool CsvRecorder::Write(const std::string& line) {
    const auto size = static_cast<qint64>(line.size());
    return m_file.write(line.data(), size) == size;
}

void CsvRecorder::Close() {
    if (m_file.isOpen())
        m_file.close();
}
