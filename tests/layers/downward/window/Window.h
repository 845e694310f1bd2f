#pragma once

#include "Window.moc"
#include "control/Routing.h"
