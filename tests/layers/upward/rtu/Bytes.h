#pragma once

#include "window/Window.h"
#include "rtu/Crc16.h"
