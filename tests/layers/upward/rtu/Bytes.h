#pragma once

#include "rtu/Crc16.h"
#include "window/Window.h"
