#pragma once

#include <QIcon>
#include <QPixmap>

// The window's own pictures, drawn in code so the program needs no image files.

enum class LampColour { Green, Yellow, Red };

inline constexpr int kLampSize = 16; // pixels, logical
inline constexpr int kWindowIconSize = 32;

// A round lamp of kLampSize x kLampSize logical pixels, drawn at `devicePixelRatio` so it stays
// sharp on high-DPI screens.
QPixmap LampPixmap(LampColour colour, qreal devicePixelRatio = 1.0);

// The window icon: a sun over a sensor dome, 32 x 32 (16 x 16 is added for title bars).
QIcon WindowIcon();
QPixmap WindowIconPixmap(int size = kWindowIconSize);
