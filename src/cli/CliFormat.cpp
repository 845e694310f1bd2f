/*
 * Formats what px95r72-cli prints from decoded results. ReadingRows turns a Measurement into one
 * row per register, and the table and the CSV are both built from those rows, so they agree on
 * which registers and values appear; JSON goes through MeasurementJson instead. Scan results come
 * out as a padded table or one JSON object. A profile's per-parameter outcomes become one line of
 * text. Padding measures terminal columns from UTF-8 lead bytes rather than counting bytes.
 */
#include "cli/CliFormat.h"

#include "exchange/CsvWriter.h"
#include "exchange/MeasurementJson.h"
#include "exchange/OutputKeys.h"
#include "exchange/Sensor.h"
#include "form/FieldText.h"
#include "rtu/FrameText.h"

#include <algorithm>

namespace {

// Columns a text takes in a terminal: the window's captions are Chinese, two columns a character.
std::size_t DisplayWidth(std::string_view text) {
    // Steps by the sequence length its lead byte announces and counts a sequence of three bytes or
    // more as two columns: "lux" is 3 columns, and a two-character Chinese caption of six bytes is
    // 4.
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        width += length >= 3 ? 2 : 1; // three bytes and more: CJK in the captions
        i += length;
    }
    return width;
}

// Never cuts: a text as wide as `width` or wider comes back unchanged, so a long entry pushes the
// columns after it. Pad("42", 5, true) gives "   42", and Pad("42", 5) gives "42   ".
std::string Pad(std::string text, std::size_t width, bool right = false) {
    const std::size_t shown = DisplayWidth(text);
    if (shown >= width)
        return text;
    const std::string blanks(width - shown, ' ');
    return right ? blanks + text : text + blanks;
}

} // namespace

// A register's number is firstRegister plus its index, and a number outside the sensor's register
// table is dropped. For example, firstRegister 5 with three values gives rows 5, 6 and 7.
std::vector<ReadingRow> ReadingRows(const Measurement& measurement) {
    std::vector<ReadingRow> rows;
    for (std::size_t i = 0; i < measurement.registers.size(); ++i) {
        const int number = measurement.firstRegister + static_cast<int>(i);
        if (number < 0 || number >= kSensorRegisterCount)
            continue;
        const SensorRegister& reg = SensorRegisters()[static_cast<std::size_t>(number)];
        ReadingRow row;
        row.number = number;
        row.name = reg.name;
        row.caption = reg.caption;
        row.raw = measurement.registers[i];
        row.value = NumberToText(row.raw);
        row.unit = reg.unit;
        // Only the illuminance and current registers have a decoded text; every other register
        // keeps NumberToText of its raw value.
        const std::optional<ShownValue>& shown =
            number == kIlluminanceRegister ? measurement.illuminance
            : number == kCurrentRegister   ? measurement.current
                                           : std::optional<ShownValue>();
        // An illuminance or current that could not be decoded keeps its raw number, and the unit
        // "raw" marks it in place of its own unit.
        if (shown)
            row.value = shown->text;
        else if (number == kIlluminanceRegister || number == kCurrentRegister)
            row.unit = "raw";
        rows.push_back(std::move(row));
    }
    return rows;
}

// Column widths start at the header words' lengths (4, 5 and 4) and grow to the longest name,
// value and unit, counted in bytes. The register number is right-aligned in 3 columns. The caption
// comes last and is not padded, so its width affects nothing after it.
std::string ReadingTable(const Measurement& measurement) {
    const std::vector<ReadingRow> rows = ReadingRows(measurement);
    std::size_t nameWidth = 4;
    std::size_t valueWidth = 5;
    std::size_t unitWidth = 4;
    for (const ReadingRow& row : rows) {
        nameWidth = std::max(nameWidth, row.name.size());
        valueWidth = std::max(valueWidth, row.value.size());
        unitWidth = std::max(unitWidth, row.unit.size());
    }
    std::string table = "reg  " + Pad("name", nameWidth) + "  " + Pad("value", valueWidth, true) +
                        "  " + Pad("unit", unitWidth) + "  window\n";
    for (const ReadingRow& row : rows) {
        std::string line = Pad(std::to_string(row.number), 3, true) + "  " +
                           Pad(std::string(row.name), nameWidth) + "  " +
                           Pad(row.value, valueWidth, true) + "  " + Pad(row.unit, unitWidth) +
                           "  " + std::string(row.caption);
        table += line + "\n";
    }
    return table;
}

// One CSV row per ReadingRow, with the raw register as a number beside the window's text, so a
// decoded value and its source sit side by side; quoting is left to CsvText.
std::string ReadingCsv(const Measurement& measurement) {
    std::vector<CsvRow> rows;
    for (const ReadingRow& row : ReadingRows(measurement))
        rows.push_back({std::to_string(row.number), std::string(row.name), std::to_string(row.raw),
                        row.value, row.unit});
    return CsvText({"register", "name", "raw", "value", "unit"}, rows);
}

std::string ReadingJson(const Measurement& measurement) {
    return MeasurementJson(measurement).Text();
}

// The address is known for a crowd met by a polled address; without one, the crowd was met by the
// address read.
std::string CrowdText(const ScanCrowd& crowd) {
    std::string text = "several sensors answer at " + std::to_string(crowd.baud) + " baud";
    if (crowd.address)
        text += ", address " + std::to_string(*crowd.address);
    else
        text += " (the address read)";
    return text;
}

// Only the illuminance is named. A find whose measurement is missing or has no decoded illuminance
// says it answered without a reading.
std::string FindText(const ScanFind& find) {
    std::string text =
        std::to_string(find.baud) + " baud, address " + std::to_string(find.address) + ": ";
    if (find.measurement && find.measurement->illuminance)
        return text + find.measurement->illuminance->text + " lx";
    return text + "answered, illuminance not read";
}

std::string ScanTable(const std::vector<ScanFind>& found, const std::vector<ScanCrowd>& crowds) {
    std::string table;
    // The header appears only above finds; with neither finds nor crowds the result is the empty
    // string.
    if (!found.empty()) {
        table += " baud  address  illuminance\n";
        for (const ScanFind& find : found) {
            std::string illuminance = "-";
            if (find.measurement && find.measurement->illuminance)
                illuminance = find.measurement->illuminance->text + " lx";
            table += Pad(std::to_string(find.baud), 5, true) + "  " +
                     Pad(std::to_string(find.address), 7, true) + "  " + illuminance + "\n";
        }
    }
    for (const ScanCrowd& crowd : crowds)
        table += CrowdText(crowd) + "\n";
    return table;
}

// Both arrays are always written, and each is empty when there is nothing to put in it.
std::string ScanJson(const std::vector<ScanFind>& found, const std::vector<ScanCrowd>& crowds) {
    JsonArray sensors;
    for (const ScanFind& find : found) {
        // A find without a measurement passes null, so AddReading writes its reading as null.
        const Measurement* m = find.measurement ? &*find.measurement : nullptr;
        JsonObject sensor;
        sensor.Integer(keys::kBaud, find.baud).Integer(keys::kAddress, find.address);
        AddReading(sensor, m);
        sensors.Object(sensor);
    }
    JsonArray several;
    for (const ScanCrowd& crowd : crowds)
        several.Object(
            JsonObject()
                .Integer(keys::kBaud, crowd.baud)
                .Integer(keys::kAddress, crowd.address ? std::optional<std::int64_t>(*crowd.address)
                                                       : std::nullopt));
    return JsonObject().Array(keys::kSensors, sensors).Array(keys::kSeveralAnswer, several).Text();
}

namespace {

// Gives "range 12000": the parameter's command-line name and the value text. `parameter` is
// dereferenced, so every outcome passed here needs one.
std::string Setting(const ParameterOutcome& outcome) {
    return std::string(outcome.parameter->name) + " " + outcome.value;
}

// Joins the settings with ", " in the outcomes' order; an empty list gives an empty string.
std::string SettingList(const std::vector<const ParameterOutcome*>& outcomes) {
    std::string list;
    for (const ParameterOutcome* outcome : outcomes)
        list += (list.empty() ? "" : ", ") + Setting(*outcome);
    return list;
}

// Why a parameter did not come to its value; empty for those that did or were not sent.
std::string FailureText(const ParameterOutcome& outcome) {
    const std::string head = Setting(outcome) + ": ";
    // NotSent is left out here because ProfileOutcomeText lists those together after the failures.
    switch (outcome.fate) {
    case ParameterFate::Applied:
    case ParameterFate::AlreadySo:
    case ParameterFate::NotSent: return {};
    case ParameterFate::Refused: return head + ExchangeReason(outcome.exchange);
    case ParameterFate::Unconfirmed:
        return head + ExchangeReason(outcome.exchange) + ", may have been taken: read it back";
    case ParameterFate::Unverified:
        return head + "reading it back: " + ExchangeReason(outcome.exchange);
    case ParameterFate::ReadsOther:
        return head + "the sensor echoed the write, but it reads " + std::to_string(outcome.held);
    case ParameterFate::BadValue: return head + "not a value it takes, not sent";
    }
    // Reached only for a fate value outside the enumerators handled above.
    return {};
}

} // namespace

// Any fate but Applied or AlreadySo fails, NotSent and BadValue included; an empty list has not
// failed.
bool ProfileFailed(const std::vector<ParameterOutcome>& outcomes) {
    return std::any_of(outcomes.begin(), outcomes.end(), [](const ParameterOutcome& outcome) {
        return outcome.fate != ParameterFate::Applied && outcome.fate != ParameterFate::AlreadySo;
    });
}

// The result takes one of three shapes. With nothing failed it is "applied range 12000 (read
// back)", or "already so" when nothing was written, which an empty list also gives. Otherwise it
// lists the failures in outcome order, then "not sent: ...", then applied and already-so in
// parentheses. For example, a Refused offset beside an Applied range gives "failed: offset 5:
// <reason> (applied: range 12000)".
std::string ProfileOutcomeText(const std::vector<ParameterOutcome>& outcomes) {
    const std::string applied = SettingList(WithFate(outcomes, ParameterFate::Applied));
    if (!ProfileFailed(outcomes))
        return applied.empty() ? "already so" : "applied " + applied + " (read back)";
    std::string failed;
    for (const ParameterOutcome& outcome : outcomes)
        if (const std::string why = FailureText(outcome); !why.empty())
            failed += (failed.empty() ? "" : "; ") + why;
    if (const std::string notSent = SettingList(WithFate(outcomes, ParameterFate::NotSent));
        !notSent.empty())
        failed += (failed.empty() ? "" : "; ") + std::string("not sent: ") + notSent;
    std::string done = applied.empty() ? "" : "applied: " + applied;
    if (const std::string already = SettingList(WithFate(outcomes, ParameterFate::AlreadySo));
        !already.empty())
        done += (done.empty() ? "" : "; ") + std::string("already so: ") + already;
    return "failed: " + failed + (done.empty() ? "" : " (" + done + ")");
}
