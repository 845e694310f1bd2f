#pragma once

#include "exchange/FormContext.h"

// What started a poll: the throttle applies to timer ticks only; a click always polls.
enum class PollSource { Click, Tick };

// Click of comDoOnce ("单次"), and each tick of cyclic polling while PollEnabled.
void SinglePoll(FormContext& form, PollSource source = PollSource::Click);
