#pragma once

// Timer2: ticks on the window's thread once per interval while enabled with an interval above
// 0. An interval of 0 never ticks.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    virtual void SetInterval(int milliseconds) = 0;
    virtual int Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
};
