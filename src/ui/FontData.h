#pragma once

// The interface fonts, compiled into the program at build time from the
// installed Debian font packages (cmake/resources/Fonts.cmake). The symbol names
// end in _ttf whatever the file type: Inter ships as OTF (CFF outlines), which
// FreeType reads through the same call.
namespace BinaryData
{
extern const char* InterRegular_ttf;          extern const int InterRegular_ttfSize;
extern const char* InterMedium_ttf;           extern const int InterMedium_ttfSize;
extern const char* InterSemiBold_ttf;         extern const int InterSemiBold_ttfSize;
extern const char* InterBold_ttf;             extern const int InterBold_ttfSize;
extern const char* InterExtraBold_ttf;        extern const int InterExtraBold_ttfSize;
extern const char* InterBlack_ttf;            extern const int InterBlack_ttfSize;
extern const char* InterBlackItalic_ttf;      extern const int InterBlackItalic_ttfSize;
extern const char* JetBrainsMonoRegular_ttf;  extern const int JetBrainsMonoRegular_ttfSize;
extern const char* JetBrainsMonoSemiBold_ttf; extern const int JetBrainsMonoSemiBold_ttfSize;
extern const char* JetBrainsMonoBold_ttf;     extern const int JetBrainsMonoBold_ttfSize;
extern const char* JetBrainsMonoExtraBold_ttf; extern const int JetBrainsMonoExtraBold_ttfSize;
} // namespace BinaryData
