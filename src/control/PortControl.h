#pragma once

#include "exchange/FormContext.h"

#include <cstdint>
#include <string>

// The decimal rate followed by ",N,8,1": the framing is always no parity, 8 data bits, 1 stop.
std::string SettingsString(std::int16_t rate);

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
