// The one place stb_image and stb_image_write are compiled: the JPEG background is read with
// stb_image (Cairo reads PNG only) and the pictures tool writes the background with
// stb_image_write. Static, so nothing clashes with a host that links its own copy.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "graphics/imagefile.h"

namespace iplug {
namespace igraphics {

unsigned char* ReadImageRGBA(const char* path, int* w, int* h) {
  int n = 0;
  return stbi_load(path, w, h, &n, 4);
}

void FreeImage(unsigned char* pixels) { stbi_image_free(pixels); }

bool WriteJPEG(const char* path, int w, int h, const unsigned char* rgb, int quality) {
  return stbi_write_jpg(path, w, h, 3, rgb, quality) != 0;
}

}  // namespace igraphics
}  // namespace iplug
