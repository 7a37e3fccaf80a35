#pragma once
// Reading and writing image files that Cairo does not handle (JPEG).

namespace iplug {
namespace igraphics {

// RGBA pixels (8 bits each, rows top down) of a JPEG or PNG file, or nullptr; free with FreeImage.
unsigned char* ReadImageRGBA(const char* path, int* w, int* h);
void FreeImage(unsigned char* pixels);
// Writes w x h RGB pixels as a JPEG of the given quality (1..100).
bool WriteJPEG(const char* path, int w, int h, const unsigned char* rgb, int quality);

}  // namespace igraphics
}  // namespace iplug
