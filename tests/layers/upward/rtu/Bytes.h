#pragma once

#include "rtu/Crc16.h"
#include "form/qt/Window.h"
