#pragma once

#include "exchange/FormContext.h"

// OnComm of MSComm1: counts the event, logs the received bytes, and applies them only when they
// answer the transaction on the line, checked against it; the transaction then ends. The form's
// reply observer, when it has one, is told of every frame and its verdict.
void HandleOnComm(FormContext& form);
