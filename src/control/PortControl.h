#pragma once

#include "control/FormContext.h"

#include <cstdint>
#include <string>

// Click of Combo1: close, take the chosen port, open it silently, set PollEnabled.
void PortChoice(FormContext& form);
// Click of Combo2: take the rate, reopening an open port at it.
void RateChoice(FormContext& form);
// Click of cmdCom ("打开串口"): open or reopen; reports a failure once.
void OpenPort(FormContext& form);
// Click of Command1 ("关闭串口").
void ClosePort(FormContext& form);
// Receive threshold 1, byte arrays.
void OpenOnComm(FormContext& form);
