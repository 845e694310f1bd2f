#pragma once

#include "control/Routing.h"
#include "Window.moc"
