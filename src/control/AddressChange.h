#pragma once

#include "control/FormContext.h"

// Click of cmdReadAdd ("读地址"): asks address 250 for the sensor's own address.
void ReadAddress(FormContext& form);
// Click of the hidden cmdChangeID ("执行"): moves the sensor from txtSetID(0) to txtSetID(1).
void ChangeAddress(FormContext& form);
