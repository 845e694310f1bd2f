#pragma once

#include "commission/SensorVerbs.h"
#include "control/FormContext.h"
#include "exchange/CommissioningReport.h"
#include "exchange/ParameterOutcome.h"
#include "exchange/Profile.h"
#include "exchange/WholeFile.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The window's side of profiles and reports, behind the form's menu entries "保存参数...",
// "载入参数...", "全部设置" and "调试报告...". Every request goes through the line as 设置 and 单次
// send theirs, so the send and receive logs, the lamp and the fields show them as they show
// those; the texts are the window's, in Chinese.

// The eight parameter rows as a profile ("保存参数..."): each row a whole number within its range.
// None, and `problem` names the first row that is not.
struct RowsProfile {
    std::optional<Profile> profile;
    std::string problem;
};
RowsProfile ProfileOfRows(const FormView& view);

// The file "保存参数..." writes: the profile after two comment lines saying what it is and when
// and by what `tool` it was saved.
std::string SavedProfileText(const Profile& profile, const std::string& tool);

// The profile's values into the rows it names ("载入参数..."); nothing is sent.
void ShowProfile(FormView& view, const Profile& profile);

// "全部设置": the sensor's eight parameters read first (the rows then show what it holds), then
// each enabled row a loaded profile names whose value differs from the sensor's written as 设置
// writes its row and read back by a one-register poll. The values are the rows' texts at the
// click, to the address in 设备地址 at the click: the first read shows the sensor's own values in
// the rows. A greyed row, or one whose 设置 is disabled, is not written. One message at the end
// names what was set, what the sensor already held, what failed and why, and what was not sent.
// A row the sensor refuses does not stop the others; once the sensor stops answering or the port
// goes, the rows after are not sent, as each would only wait out its own timeout.
class ProfileWriting {
public:
    explicit ProfileWriting(FormContext& form) : m_form(form) {}

    // `parameters`: the registers to write, in order. False, with a message, when it cannot begin:
    // no valid 设备地址, the port closed, or a request of its own kind under way.
    bool Start(const std::vector<int>& parameters);
    bool Running() const { return m_run && m_run->Running(); }

    // The message at the end; shown by the owner once the line's work is done.
    std::function<void(const std::string&)> onEnd;

private:
    void Finish(const ParameterRun::End& end);

    FormContext& m_form;
    std::uint8_t m_address = 0;
    std::vector<ParameterRun::Item> m_items;
    std::vector<ParameterRun::Item> m_greyed; // named by the profile, not written
    std::optional<ParameterRun> m_run;
};

// "调试报告...": the sensor at 设备地址 read once (its ten registers), as the companion's report
// reads each sensor. `done` gets the sensor's entry, its failure filled in when it did not answer.
// False, with a message, when the request cannot go out (no valid 设备地址, the port closed or
// busy).
bool ReadForReport(FormContext& form, std::function<void(const ReportSensor&)> done);

// The report of that one sensor on the window's line.
Report WindowReport(const FormContext& form, const ReportSensor& sensor, const std::string& tool,
                    const std::string& port);
