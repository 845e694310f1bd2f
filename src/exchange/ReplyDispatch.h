#pragma once

#include "serial/FormContext.h"

// OnComm of MSComm1: counts the event, logs and dispatches received bytes by PendingReply.
void HandleOnComm(FormContext& form);
