#include "trend/CsvFormat.h"

#include "exchange/CsvWriter.h"
#include "exchange/IsoTime.h"
#include "exchange/OutputKeys.h"

namespace {

// Excel opens a UTF-8 file without this mark in the system's code page, and the Chinese
// header would not be readable there.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

} // namespace

std::string CsvHeader() { return CsvRecord({"时间", "地址", "光照度", "参考电流(mA)", "寄存器"}); }

std::string CsvFileHeader() { return kUtf8Mark + CsvHeader(); }

std::string CsvHeaderEnglish() {
    return CsvRecord({std::string(keys::kTime), std::string(keys::kAddress),
                      std::string(keys::kIlluminance), std::string(keys::kCurrent),
                      std::string(keys::kRegisters)});
}

std::string CsvLine(const Measurement& measurement) {
    std::string registers;
    for (std::size_t i = 0; i < measurement.registers.size(); ++i) {
        if (i > 0)
            registers += ' ';
        registers += std::to_string(measurement.registers[i]);
    }
    return CsvRecord({IsoTime(measurement.at), std::to_string(measurement.address),
                      measurement.illuminance ? measurement.illuminance->text : std::string(),
                      measurement.current ? measurement.current->text : std::string(), registers});
}
