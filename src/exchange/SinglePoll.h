#pragma once

#include "serial/FormContext.h"

// Click of comDoOnce ("单次"), and each tick of cyclic polling while PollEnabled.
void SinglePoll(FormContext& form);
