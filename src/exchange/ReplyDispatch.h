#pragma once

#include "exchange/FormContext.h"

// OnComm of MSComm1: counts the event, logs the received bytes, and applies them by PendingReply
// only when they are the reply to the request just sent (checked against SentRequest).
void HandleOnComm(FormContext& form);
