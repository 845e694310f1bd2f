#pragma once

#include "control/FormContext.h"

// Click of cmdSet(index), index 0..7: writes txtValue(index + 2) to register 0x0A01 + index.
void WriteParameter(FormContext& form, int index);
