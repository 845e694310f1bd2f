#include "control/CyclicPolling.h"

#include "control/SinglePoll.h"
#include "form/FieldText.h"

#include <string>

namespace {

// The accepted interval is 50 to 60000 ms; the message for a text that is no number still
// names 100, as the window always did.
constexpr double kMinInterval = 50;
constexpr double kMaxInterval = 60000;
constexpr const char* kIntervalNotNumber =
    "你输入的定时时长格式有误，应该为数字，值范围为100-60000!";
constexpr const char* kIntervalOutOfRange =
    "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";

// lblCounter wraps once it passes the largest 16-bit unsigned value.
constexpr double kCounterWrap = 65535;

void RestartCounters(FormContext& form, std::int32_t value) {
    const std::string text = NumberToText(value);
    form.view.SetCaption(Label::lblCounter, text);
    form.view.SetCaption(Label::lblErrCounter, text);
    form.state.ReplyCount = value;
}

} // namespace

void StartCyclicPolling(FormContext& form) {
    FormView& view = form.view;

    // Before the interval is examined, so a refused start has restarted them too.
    RestartCounters(form, 1);

    const std::string interval = view.Text(Field::txtTimerSet);
    const auto number = TextToNumber(interval);
    if (!IsNumberText(interval) || !number) {
        form.boxes.Show(kIntervalNotNumber);
        return;
    }

    // The floor is tested...
    const double floor = FloorNumber(*number);
    if (floor > kMaxInterval || floor < kMinInterval) {
        form.boxes.Show(kIntervalOutOfRange);
        return;
    }

    form.state.PollEnabled = true;

    // ...but the rounded text is set: 60000.6 passes as 60000 and ticks every 60001 ms.
    if (const auto milliseconds = TextToInt32(interval))
        form.Timer2.SetInterval(*milliseconds);

    // The first poll comes with the first tick.
    form.Timer2.SetEnabled(true);
}

void StopCyclicPolling(FormContext& form) {
    // Nothing else changes: PollEnabled, the counters and the indicator stay.
    form.Timer2.SetEnabled(false);
}

void TimerTick(FormContext& form) {
    FormView& view = form.view;

    // The only repair a tick makes: a register count that is no number becomes one register.
    if (!IsNumberText(view.Text(Field::txtDataLength)))
        view.SetText(Field::txtDataLength, "1");

    // Wrap the attempt counter. The event counter restarts with it, so that the two counters
    // keep telling attempts and events apart on the same scale.
    if (const auto attempts = TextToNumber(view.Caption(Label::lblCounter));
        attempts && *attempts > kCounterWrap)
        RestartCounters(form, 0);

    if (form.state.PollEnabled)
        SinglePoll(form, PollSource::Tick);
}
