#pragma once
// The process-wide cache of font faces, for the editor and its popup windows.
#include <string>

typedef struct _cairo_font_face cairo_font_face_t;

namespace iplug {
namespace igraphics {

// The Cairo face of the TrueType file at path, loaded once per process; nullptr when it cannot be
// read (callers then use the system's sans-serif face).
cairo_font_face_t* FontFaceFor(const std::string& path);

}  // namespace igraphics
}  // namespace iplug
