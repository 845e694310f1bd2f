/*
 * Holds the fixed table of the ten registers, built once on first use, and finds a row by its
 * command-line name.
 */
#include "cli/SensorRegisters.h"

const std::array<SensorRegister, kSensorRegisterCount>& SensorRegisters() {
    static const std::array<SensorRegister, kSensorRegisterCount> registers{{
        {0, "illuminance", "光照度", "lux", std::nullopt, std::nullopt},
        {1, "current", "电流值", "mA", std::nullopt, std::nullopt},
        {2, "range", "量程系数", "", 2000, 60000},
        {3, "offset", "偏移量", "", 0, 20000},
        // Hidden in the window, whose 设置 beside it still writes it.
        {4, "unused", "未使用", "", 0, 20000},
        {5, "da-min", "DA输出最小值", "", 700, 900},
        {6, "da-max", "DA输出最大值", "", 4000, 4095},
        {7, "display-min", "显示最小值", "", 0, 2000},
        {8, "display-max", "显示最大值", "", 0, 50000},
        {9, "decimal-point", "小数点", "", 1, 4},
    }};
    return registers;
}

// Linear search over the ten rows by command-line name only; captions never match. Returns nullptr
// for an unknown name.
const SensorRegister* FindRegister(std::string_view name) {
    for (const SensorRegister& reg : SensorRegisters())
        if (reg.name == name)
            return &reg;
    return nullptr;
}
