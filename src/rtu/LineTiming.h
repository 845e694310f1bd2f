#pragma once

#include <chrono>
#include <cstddef>

// Time on an RTU line at a baud rate: 10 bits a character (start bit, 8 data bits, no parity,
// stop bit).
std::chrono::microseconds CharacterTime(int baud, std::size_t characters = 1);

// The silence that ends a frame: 3.5 characters, and a fixed 1.75 ms above 19200 baud, where
// 3.5 characters would be shorter than a UART and an operating system can keep to.
// 9600 baud: 3.65 ms.
std::chrono::microseconds FrameGap(int baud);
