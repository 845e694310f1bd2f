#pragma once

#include "control/FormContext.h"

// Click of comDoOnce ("单次"), and each tick of cyclic polling while PollEnabled: checks the
// fields, counts the attempt and hands the poll to the line, which sends it once it is free.
void SinglePoll(FormContext& form, PollSource source = PollSource::Click);
