#pragma once

#include "form/qt/Window.h"
#include "rtu/Crc16.h"
