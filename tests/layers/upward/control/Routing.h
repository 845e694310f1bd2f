#pragma once

#include "rtu/Bytes.h"
