#pragma once

#include "control/FormController.h"
