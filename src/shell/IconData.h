#pragma once

// The application icon, a 256 x 256 PNG drawn at build time by
// scripts/make-icon.py and compiled into the program (cmake/resources/Icon.cmake).
namespace BinaryData
{
extern const char* Orvantis256_png;
extern const int Orvantis256_pngSize;
} // namespace BinaryData
