#pragma once

#include "control/FormContext.h"

// The Load event of frmMain: defaults, the rate list, the serial configuration while closed,
// and the selection of "9600" then "COM1", which open COM1 through the list handlers.
void StartUp(FormContext& form);
