#pragma once

#include "control/FormContext.h"

// Click of cmdOneM ("循环").
void StartCyclicPolling(FormContext& form);
// Click of cmdStopOnce ("停止").
void StopCyclicPolling(FormContext& form);
// Timer event of Timer2.
void TimerTick(FormContext& form);
