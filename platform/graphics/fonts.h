#pragma once
// The process-wide cache of font faces, for the editor and its popup windows.
#include <cstdint>
#include <string>
#include <string_view>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo cairo_t;

namespace iplug {
namespace igraphics {

// The Cairo face of the TrueType file at path, loaded once per process; nullptr when it cannot be
// read (callers then use the system's sans-serif face).
cairo_font_face_t* FontFaceFor(const std::string& path);

// Text in the face of the font file at path, where every character that face lacks comes from a
// face of the system's fonts that has it (fontconfig's sans-serif choice for that character, as
// desktops fall back), when there is one; a character no font has keeps the file's face (a box).
// Drawn at the context's font size and matrix; the context is left with the file's face. When the
// file cannot be read, the face already set on the context draws everything.
double TextAdvance(cairo_t* cr, const std::string& path, std::string_view utf8);
// Draws from the current point, which moves on by the text's advance.
void ShowText(cairo_t* cr, const std::string& path, std::string_view utf8);
// The face that draws code point cp for the file at path: the file's own face, the system's face
// that has it, or the file's face again when no font has it.
cairo_font_face_t* FaceForCharacter(const std::string& path, uint32_t cp);

}  // namespace igraphics
}  // namespace iplug
