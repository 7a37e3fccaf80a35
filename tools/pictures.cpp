// Draws the editor's pictures and its background from the layout table (velkaris.layout.h), so
// every picture has the frame size and frame count its controls expect, and every caption, scale
// and box of the background sits where its control is.
//
//   velkaris_pictures <resource folder> <font file>
//
// Writes the 17 control pictures, "unlearn.png", each also as "@2x" (twice the pixels, for scales
// above 1), and the background "velkaris.jpg" (2254 x 1552) with "velkaris@2x.jpg".
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/imagefile.h"
#include "velkaris.layout.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct RGB {
  double r, g, b;
};
// Splits 0xRRGGBB into channels from 0 to 1: 0xff9a2e gives 1.0, about 0.60 and about 0.18.
RGB hex(unsigned v) { return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0}; }

// The palette: a dark graphite panel, warm amber for the instrument's own accents, ice white for
// the pitch and level knobs, muted grey-blue for the rest.
const RGB kPanel = hex(0x1b1d21), kPanelHi = hex(0x25282e), kFrameLine = hex(0x3b4049), kTitle = hex(0xff9a2e),
          kCaption = hex(0xc9ced6), kTick = hex(0x6c737e), kAmber = hex(0xff9a2e), kIce = hex(0xe8eef6),
          kBlue = hex(0x7fb4ff), kScreen = hex(0x0d0f12), kScreenLine = hex(0x2f343c);

// Set once in main before any drawing; while it is null, text and textWidth keep cairo's current
// face.
cairo_font_face_t* gFont = nullptr;

void setRGB(cairo_t* cr, RGB c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Draws four quarter arcs clockwise from the top right corner. The new sub-path stops cairo from
// joining the shape to an earlier current point.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// Text centred on cx (align 0), left from x (align -1) or right to x (align 1), baseline-centred
// vertically on cy.
void text(cairo_t* cr, const char* s, double x, double cy, double size, RGB c, int align = 0, double alpha = 1.0) {
  if (gFont) cairo_set_font_face(cr, gFont);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t te;
  cairo_font_extents_t fe;
  cairo_text_extents(cr, s, &te);
  cairo_font_extents(cr, &fe);
  const double w = te.x_advance;
  const double left = align == 0 ? x - w / 2 : align < 0 ? x : x - w;
  setRGB(cr, c, alpha);
  // Centres the font's ascent-to-descent box on cy: with ascent 14 and descent 4 at cy 24, the
  // baseline lands at 29.
  cairo_move_to(cr, left, cy + (fe.ascent - fe.descent) / 2);
  cairo_show_text(cr, s);
}

double textWidth(cairo_t* cr, const char* s, double size) {
  if (gFont) cairo_set_font_face(cr, gFont);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t te;
  cairo_text_extents(cr, s, &te);
  return te.x_advance;
}

// The largest size up to size at which s is at most width wide.
double fittedSize(cairo_t* cr, const char* s, double size, double width) {
  const double w = textWidth(cr, s, size);
  // Width grows linearly with size, so one measurement is enough to scale: 80 wide at size 17 with
  // 60 of room gives 12.75.
  return w > width && w > 0 ? size * width / w : size;
}

// ---- control pictures (drawn in design units of one frame at the origin) ----

// The 270-degree sweep: value 0 at the lower left (135 degrees), 1 at the lower right (405).
double sweepAngle(double v) { return (135.0 + 270.0 * v) * kPi / 180.0; }

void knobBody(cairo_t* cr, double cx, double cy, double r) {
  // Shadow, then a brushed cap with a soft top light.
  cairo_arc(cr, cx, cy + 2, r + 1.5, 0, 2 * kPi);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_fill(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(cx, cy - r, cx, cy + r);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.27, 0.29, 0.32);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.12, 0.13, 0.15);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // The highlight's focus sits up and to the left of centre and stops 3 inside the rim, which the
  // outline then strokes.
  p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.4, 0, cx, cy, r);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.16);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.0);
  cairo_arc(cr, cx, cy, r - 3, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
}

void pointer(cairo_t* cr, double cx, double cy, double a, double r0, double r1, RGB c, double w) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, w);
  setRGB(cr, c);
  cairo_move_to(cr, cx + r0 * std::cos(a), cy + r0 * std::sin(a));
  cairo_line_to(cr, cx + r1 * std::cos(a), cy + r1 * std::sin(a));
  cairo_stroke(cr);
}

// A continuous knob: dark track, value arc in the accent colour, pointer.
void drawKnob(cairo_t* cr, int frame, int frames, RGB accent) {
  // v runs from 0 to 1 over the frames: with 5 frames, frame 2 gives 0.5, a pointer straight up at
  // 270 degrees.
  const double v = frames > 1 ? frame / double(frames - 1) : 0.0;
  const double cx = 40, cy = 40;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 4.5);
  cairo_set_source_rgb(cr, 0.07, 0.08, 0.09);
  // The track is 4.5 wide at radius 33, so its outer edge is at 35.25, inside the tick marks the
  // background draws at 37.5 to 40.
  cairo_arc(cr, cx, cy, 33, sweepAngle(0), sweepAngle(1));
  cairo_stroke(cr);
  // Skipped at 0, where a zero-length arc with round caps would still leave a dot.
  if (v > 0) {
    setRGB(cr, accent, 0.95);
    cairo_arc(cr, cx, cy, 33, sweepAngle(0), sweepAngle(v));
    cairo_stroke(cr);
  }
  knobBody(cr, cx, cy, 25);
  pointer(cr, cx, cy, sweepAngle(v), 9, 23, accent, 3.5);
}

// A rotary switch of n positions: the knob with a pointer at position frame; the background
// carries the position marks.
void drawRotary(cairo_t* cr, int frame, int frames, RGB accent) {
  const double v = frames > 1 ? frame / double(frames - 1) : 0.0;
  // The cap has radius 27, inside the background's position marks at 33 to 39.5.
  knobBody(cr, 40, 40, 27);
  pointer(cr, 40, 40, sweepAngle(v), 8, 25, accent, 4);
}

// A square push button: released (frame 0) or pressed (frame 1), its lamp lit or not.
void drawButton(cairo_t* cr, int frame, bool lit, RGB accent) {
  const bool down = frame == 1;
  // Pressing moves the cap 2 down onto its shadow, which is drawn at 8 while the released cap sits
  // at 5.
  const double o = down ? 2 : 0;
  roundRect(cr, 6, 8, 52, 52, 7);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_fill(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 6 + o, 0, 56 + o);
  cairo_pattern_add_color_stop_rgb(p, 0, down ? 0.20 : 0.30, down ? 0.21 : 0.32, down ? 0.23 : 0.35);
  cairo_pattern_add_color_stop_rgb(p, 1, down ? 0.12 : 0.16, down ? 0.13 : 0.17, down ? 0.14 : 0.19);
  roundRect(cr, 6, 5 + o, 52, 52, 7);
  cairo_set_source(cr, p);
  // fill_preserve keeps the cap's path for the dark outline stroked next.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.85);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  // The lamp stripe across the top of the cap.
  roundRect(cr, 16, 13 + o, 32, 7, 3.5);
  if (lit) {
    setRGB(cr, accent);
    cairo_fill(cr);
    // The glow spreads from the lamp's centre, fades out by radius 24, and is painted over the top
    // 30 units of the cap.
    cairo_pattern_t* glow = cairo_pattern_create_radial(32, 16.5 + o, 2, 32, 16.5 + o, 24);
    cairo_pattern_add_color_stop_rgba(glow, 0, accent.r, accent.g, accent.b, 0.45);
    cairo_pattern_add_color_stop_rgba(glow, 1, accent.r, accent.g, accent.b, 0.0);
    cairo_set_source(cr, glow);
    cairo_rectangle(cr, 6, 5 + o, 52, 30);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
  } else {
    // An unlit lamp keeps a faint tint of the accent, so each button's colour still shows.
    setRGB(cr, accent, 0.18);
    cairo_fill(cr);
  }
}

// A lever switch of n positions: frame 0 is the lowest position, the last frame the highest.
void drawLever(cairo_t* cr, int frame, int frames, double w, double h) {
  const double slotX = w / 2 - 7, slotW = 14;
  roundRect(cr, slotX, 3, slotW, h - 6, 7);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.06);
  cairo_fill_preserve(cr);
  setRGB(cr, kFrameLine);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // The handle is 16 tall and the slot runs from 3 to h - 3, which leaves h - 22 of travel. With h
  // 100 and 3 frames, frame 1 puts the handle's top at 42.
  const double travel = h - 6 - 16;
  const double y = 3 + travel * (1.0 - (frames > 1 ? frame / double(frames - 1) : 0.0));
  roundRect(cr, w / 2 - 16, y, 32, 16, 4);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + 16);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.85, 0.87, 0.9);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.5, 0.52, 0.56);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  setRGB(cr, kAmber);
  cairo_rectangle(cr, w / 2 - 10, y + 7, 20, 2);
  cairo_fill(cr);
}

void drawArrow(cairo_t* cr, int frame, bool up) {
  roundRect(cr, 2, 2, 44, 28, 5);
  // Any non-zero frame gets the pressed look: a lighter cap and an amber arrow.
  cairo_set_source_rgb(cr, frame ? 0.3 : 0.2, frame ? 0.32 : 0.21, frame ? 0.35 : 0.24);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (up) {
    cairo_move_to(cr, 14, 21);
    cairo_line_to(cr, 24, 10);
    cairo_line_to(cr, 34, 21);
  } else {
    cairo_move_to(cr, 14, 11);
    cairo_line_to(cr, 24, 22);
    cairo_line_to(cr, 34, 11);
  }
  cairo_close_path(cr);
  setRGB(cr, frame ? kAmber : kCaption);
  cairo_fill(cr);
}

void drawLearn(cairo_t* cr, int frame, const char* label) {
  roundRect(cr, 2, 4, 92, 40, 6);
  cairo_set_source_rgb(cr, frame ? 0.28 : 0.19, frame ? 0.14 : 0.2, frame ? 0.08 : 0.23);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.85);
  cairo_set_line_width(cr, 1.2);
  cairo_stroke(cr);
  cairo_arc(cr, 15, 24, 5, 0, 2 * kPi);
  // Any non-zero frame lights the lamp red.
  if (frame) setRGB(cr, hex(0xff5030)); else cairo_set_source_rgb(cr, 0.3, 0.12, 0.1);
  cairo_fill(cr);
  // The name between the lamp and the right edge, with air on both sides: "UNLEARN" is made
  // smaller to fit.
  constexpr double kLeft = 27, kRight = 87;
  // The label has 60 units of room at size 17; only a label wider than that is shrunk.
  const double size = fittedSize(cr, label, 17, kRight - kLeft);
  text(cr, label, (kLeft + kRight) / 2, 24, size, frame ? kIce : kCaption);
}

void drawVoices(cairo_t* cr, int frame) {
  static const char* kLabels[7] = {"1", "2", "4", "8", "16", "32", "64"};
  roundRect(cr, 2, 2, 92, 44, 5);
  setRGB(cr, kScreen);
  cairo_fill_preserve(cr);
  setRGB(cr, kScreenLine);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  // frame indexes the seven labels, so voices.png must have at most seven frames.
  text(cr, kLabels[frame], 48, 24, 30, kAmber);
}

// Ignores the frame: every frame gets the same lit glow, fading from a pale centre to transparent
// at radius 12.
void drawLed(cairo_t* cr) {
  cairo_pattern_t* p = cairo_pattern_create_radial(12, 12, 1, 12, 12, 12);
  cairo_pattern_add_color_stop_rgba(p, 0, 1.0, 0.95, 0.7, 1.0);
  cairo_pattern_add_color_stop_rgba(p, 0.4, 1.0, 0.6, 0.15, 1.0);
  cairo_pattern_add_color_stop_rgba(p, 1, 1.0, 0.45, 0.0, 0.0);
  cairo_arc(cr, 12, 12, 12, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// Draws frame f of the picture into a frameW x frameH cell at the origin.
void drawFrame(cairo_t* cr, const layout::PictureSpec& spec, int f) {
  // Chosen by file name. A name not listed draws nothing and leaves its frames transparent, since
  // a new cairo image surface starts cleared.
  const std::string n = spec.file;
  if (n == "knob.png") drawKnob(cr, f, spec.frames, kAmber);
  else if (n == "knob_white.png") drawKnob(cr, f, spec.frames, kIce);
  else if (n == "switch4white.png" || n == "switch6.png") drawRotary(cr, f, spec.frames, n == "switch6.png" ? kAmber : kIce);
  else if (n == "button_off.png") drawButton(cr, f, false, kBlue);
  else if (n == "button_on.png") drawButton(cr, f, true, kBlue);
  else if (n == "button_white_off.png") drawButton(cr, f, false, kIce);
  else if (n == "button_white_on.png") drawButton(cr, f, true, kIce);
  else if (n == "button_orange_off.png") drawButton(cr, f, false, kAmber);
  else if (n == "button_orange_on.png") drawButton(cr, f, true, kAmber);
  else if (n == "switch2.png" || n == "switch3.png") drawLever(cr, f, spec.frames, spec.frameW, spec.frameH);
  else if (n == "voices.png") drawVoices(cr, f);
  else if (n == "up.png") drawArrow(cr, f, true);
  else if (n == "down.png") drawArrow(cr, f, false);
  else if (n == "learn.png") drawLearn(cr, f, "LEARN");
  else if (n == "unlearn.png") drawLearn(cr, f, "UNLEARN");
  else if (n == "led.png") drawLed(cr);
}

bool writePicture(const std::string& folder, const layout::PictureSpec& spec, int scale) {
  // Frames are stacked top to bottom in one image: a spec of 80 x 80 with 3 frames becomes 160 x
  // 480 pixels at scale 2.
  const int w = spec.frameW * scale, h = spec.frameH * spec.frames * scale;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  for (int f = 0; f < spec.frames; ++f) {
    // Each frame starts from fresh state. The scale comes first so the translate to the frame's
    // cell is in design units, and the clip to the cell keeps strokes out of the next frame.
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, 0, f * spec.frameH);
    cairo_rectangle(cr, 0, 0, spec.frameW, spec.frameH);
    cairo_clip(cr);
    drawFrame(cr, spec, f);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  std::string name = spec.file;
  if (scale == 2) name.insert(name.rfind('.'), "@2x");
  const std::string path = folder + "/" + name;
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  if (!ok) std::fprintf(stderr, "velkaris_pictures: cannot write %s\n", path.c_str());
  return ok;
}

// ---- the background ----

struct Section {
  const char* title;
  std::vector<std::pair<double, double>> outline;  // polygon, clockwise from the top left
};

std::vector<Section> sections() {
  // box lists the corners clockwise from the top left. drawBackground relies on this order, since
  // it takes the first two points as the top edge for the title bar.
  auto box = [](const char* t, double l, double tp, double r, double b) {
    return Section{t, {{l, tp}, {r, tp}, {r, b}, {l, b}}};
  };
  // AMPLIFIER and CHORUS are L-shaped and interlock. Below 884, the amplifier reaches right to
  // 1996, and the chorus keeps only its strip from 2006 to 2204.
  return {
      box("MASTER", 60, 108, 184, 666),
      box("OSC 1", 200, 108, 866, 666),
      box("OSC 2", 876, 108, 1538, 666),
      box("OSC 3", 1548, 108, 2204, 666),
      box("MIXER", 60, 690, 578, 1050),
      box("FILTER", 588, 690, 1298, 1050),
      Section{"AMPLIFIER", {{1308, 690}, {1704, 690}, {1704, 884}, {1996, 884}, {1996, 1050}, {1308, 1050}}},
      Section{"CHORUS", {{1714, 690}, {2204, 690}, {2204, 1050}, {2006, 1050}, {2006, 884}, {1714, 884}}},
      box("MG 1", 60, 1098, 428, 1300),
      box("MG 2", 438, 1098, 806, 1300),
      box("LIN EG 1", 838, 1098, 1498, 1300),
      box("LIN EG 2", 1530, 1098, 2204, 1300),
      box("VIBRATO", 60, 1322, 300, 1532),
      box("TEMPO SYNC", 310, 1322, 588, 1532),
      box("VOICES", 598, 1322, 1250, 1532),
      box("PROGRAM", 1260, 1322, 1992, 1532),
      // Centred on the tuning field (2000 .. 2180) and ending before the resize handle.
      box("TUNING", 2002, 1322, 2178, 1532),
  };
}

// Draws the dark screen look: the rounded box is filled, then the same path is stroked with a
// lighter line.
void inset(cairo_t* cr, double l, double t, double r, double b, double radius) {
  roundRect(cr, l, t, r - l, b - t, radius);
  setRGB(cr, kScreen);
  cairo_fill_preserve(cr);
  setRGB(cr, kScreenLine);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

// Where a control's caption goes: the centre of its caption box.
void captionRect(const layout::Row& r, double& cx, double& cy) {
  const layout::Bounds b = layout::captionBounds(r);
  cx = (b.L + b.R) / 2;
  cy = (b.T + b.B) / 2;
}

// A caption's size: smaller than usual where it would come closer than kGap to a caption beside
// it ("X-MODE" and "LEGATO" over buttons 80 apart).
double captionSize(cairo_t* cr, int row) {
  constexpr double kGap = 14;
  const layout::Row& r = layout::kRows[row];
  double x, y;
  captionRect(r, x, y);
  // room starts unbounded, so a caption with no neighbour keeps the full kCaptionSize.
  double room = 1e9;
  for (int k = 0; k < layout::kNumRows; ++k) {
    const layout::Row& o = layout::kRows[k];
    // Leaves out rows with empty captions and rows that layout::sharesPlace reports for this one.
    if (k == row || !o.caption || !*o.caption || layout::sharesPlace(k, row)) continue;
    double ox, oy;
    captionRect(o, ox, oy);
    // A neighbour counts when its centre is within one caption size vertically and more than 1
    // away horizontally, so captions stacked at the same x never limit each other. The room is the
    // centre distance less kGap: two captions 80 apart get 66 each.
    if (std::abs(oy - y) < layout::kCaptionSize && std::abs(ox - x) > 1) room = std::min(room, std::abs(ox - x) - kGap);
  }
  return fittedSize(cr, r.caption, layout::kCaptionSize, room);
}

// The positions of a rotary switch: octave footages, or small pictures of the MG waveforms
// (sine, triangle, saw down, saw up, square, sample and hold).
void positionLabels(cairo_t* cr, double cx, double cy, bool waveforms) {
  static const char* kFeet[4] = {"16'", "8'", "4'", "2'"};
  const int n = waveforms ? 6 : 4;
  for (int k = 0; k < n; ++k) {
    // Spaces the positions evenly over the sweep, from 135 to 405 degrees, with the same formula
    // drawRotary uses for its pointer.
    const double a = sweepAngle(k / double(n - 1));
    // The labels sit outside the marks that drawBackground puts at radius 33 to 39.5; the
    // waveforms sit a little farther out for their width.
    const double rad = waveforms ? 50 : 47;
    const double x = cx + rad * std::cos(a), y = cy + rad * std::sin(a);
    if (!waveforms) {
      text(cr, kFeet[k], x, y, layout::kSmallLabelSize, kCaption);
      continue;
    }
    cairo_new_path(cr);
    // Each waveform is 14 wide with a half height of 5, centred on its position.
    const double w = 14, h = 5;
    switch (k) {
      case 0:
        for (int i = 0; i <= 16; ++i)
          (i ? cairo_line_to : cairo_move_to)(cr, x - w / 2 + w * i / 16, y - h * std::sin(2 * kPi * i / 16));
        break;
      case 1:
        cairo_move_to(cr, x - w / 2, y);
        cairo_line_to(cr, x - w / 4, y - h);
        cairo_line_to(cr, x + w / 4, y + h);
        cairo_line_to(cr, x + w / 2, y);
        break;
      case 2:
        cairo_move_to(cr, x - w / 2, y - h);
        cairo_line_to(cr, x + w / 2, y + h);
        cairo_line_to(cr, x + w / 2, y - h);
        break;
      case 3:
        cairo_move_to(cr, x - w / 2, y + h);
        cairo_line_to(cr, x + w / 2, y - h);
        cairo_line_to(cr, x + w / 2, y + h);
        break;
      case 4:
        cairo_move_to(cr, x - w / 2, y + h);
        cairo_line_to(cr, x - w / 2, y - h);
        cairo_line_to(cr, x, y - h);
        cairo_line_to(cr, x, y + h);
        cairo_line_to(cr, x + w / 2, y + h);
        cairo_line_to(cr, x + w / 2, y - h);
        break;
      default:
        // Sample and hold: three steps, the first sitting 1 below the centre line.
        cairo_move_to(cr, x - w / 2, y + 1);
        cairo_line_to(cr, x - w / 6, y + 1);
        cairo_line_to(cr, x - w / 6, y - h);
        cairo_line_to(cr, x + w / 6, y - h);
        cairo_line_to(cr, x + w / 6, y + h);
        cairo_line_to(cr, x + w / 2, y + h);
        break;
    }
    setRGB(cr, kCaption);
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
  }
}

void drawBackground(cairo_t* cr) {
  // Panel with a gentle vertical sheen and a fine grain of horizontal lines.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, layout::kDesignHeight);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.13, 0.14, 0.16);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.08, 0.085, 0.095);
  cairo_rectangle(cr, 0, 0, layout::kDesignWidth, layout::kDesignHeight);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1);
  for (int y = 0; y < layout::kDesignHeight; y += 3) {
    // Every other 3-unit line is painted at alpha 0.008 and the rest at 0, which gives one line
    // every 6 units. The half-unit offset puts each 1-wide line on a single pixel row at scale 1.
    cairo_set_source_rgba(cr, 1, 1, 1, (y / 3) % 2 ? 0.008 : 0.0);
    cairo_move_to(cr, 0, y + 0.5);
    cairo_line_to(cr, layout::kDesignWidth, y + 0.5);
    cairo_stroke(cr);
  }

  // Name plate.
  text(cr, "VELKARIS", 60, 54, 54, kIce, -1);
  // The subtitle starts 24 after the name's measured width at size 54, so it follows the name
  // whatever font is loaded.
  text(cr, "WAVETABLE SYNTHESIZER", 60 + textWidth(cr, "VELKARIS", 54) + 24, 58, 22, kTitle, -1);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
  cairo_rectangle(cr, 60, 88, layout::kDesignWidth - 120, 2);
  cairo_fill(cr);

  // Section frames with their title bars.
  for (const Section& s : sections()) {
    cairo_new_path(cr);
    for (size_t i = 0; i < s.outline.size(); ++i)
      (i ? cairo_line_to : cairo_move_to)(cr, s.outline[i].first, s.outline[i].second);
    cairo_close_path(cr);
    setRGB(cr, kPanelHi, 0.9);
    cairo_fill_preserve(cr);
    setRGB(cr, kFrameLine);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // The title bar spans the first two outline points and is 34 tall, with a 2-tall rule in the
    // title colour under it at t + 35.
    const double l = s.outline[0].first, t = s.outline[0].second, r = s.outline[1].first;
    cairo_rectangle(cr, l + 1, t + 1, r - l - 2, 34);
    setRGB(cr, kPanel);
    cairo_fill(cr);
    setRGB(cr, kTitle);
    cairo_rectangle(cr, l + 1, t + 35, r - l - 2, 2);
    cairo_fill(cr);
    text(cr, s.title, l + 14, t + 18, 21, kTitle, -1);
  }

  // The unison buttons are a pair: one name under both.
  {
    layout::Bounds off{}, on{};
    for (const layout::Row& r : layout::kRows) {
      if (r.id == layout::kCtrlTagUnisonOff) off = layout::rowBounds(r);
      if (r.id == layout::kCtrlTagUnisonOn) on = layout::rowBounds(r);
    }
    // Centred between the off button's left edge and the on button's right edge, 16 below the off
    // button.
    text(cr, "UNISON", (off.L + on.R) / 2, off.B + 16, layout::kCaptionSize, kCaption);
  }

  for (int i = 0; i < layout::kNumRows; ++i) {
    const layout::Row& r = layout::kRows[i];
    const layout::Bounds b = layout::rowBounds(r);
    const double cx = (b.L + b.R) / 2, cy = (b.T + b.B) / 2;
    switch (r.kind) {
      case layout::Kind::Knob: {
        // Rotary switches get one heavier mark per frame of their picture, between 33 and 39.5.
        // Other knobs get 11 marks, one per tenth of the sweep, and only the two end marks are
        // bright.
        const bool rotary = r.picture == layout::kSwitch4White || r.picture == layout::kSwitch6;
        if (rotary) positionLabels(cr, cx, cy, r.picture == layout::kSwitch6);
        const int marks = rotary ? layout::kPictures[r.picture].frames : 11;
        cairo_new_path(cr);
        for (int k = 0; k < marks; ++k) {
          const double a = sweepAngle(k / double(marks - 1));
          const double r0 = rotary ? 33 : 37.5, r1 = rotary ? 39.5 : 40;
          cairo_set_line_width(cr, rotary ? 2.5 : 1.6);
          setRGB(cr, (k == 0 || k == marks - 1 || rotary) ? kCaption : kTick);
          cairo_move_to(cr, cx + r0 * std::cos(a), cy + r0 * std::sin(a));
          cairo_line_to(cr, cx + r1 * std::cos(a), cy + r1 * std::sin(a));
          cairo_stroke(cr);
        }
        break;
      }
      case layout::Kind::Source:
        inset(cr, b.L, b.T, b.R, b.B, 4);
        break;
      case layout::Kind::WaveTable: {
        // The frame is drawn 2 outside the control's bounds, with three faint guide lines at 24,
        // 56 and 88 below its top; the middle one is brighter.
        inset(cr, b.L - 2, b.T - 2, b.R + 2, b.B + 2, 6);
        cairo_set_line_width(cr, 1);
        for (int k = 1; k < 4; ++k) {
          cairo_set_source_rgba(cr, kBlue.r, kBlue.g, kBlue.b, k == 2 ? 0.14 : 0.06);
          cairo_move_to(cr, b.L + 4, b.T + 24 + 16 * 2 * (k - 1) + 0.5);
          cairo_line_to(cr, b.R - 4, b.T + 24 + 16 * 2 * (k - 1) + 0.5);
          cairo_stroke(cr);
        }
        break;
      }
      case layout::Kind::PresetMenu:
        // Drawn from the fixed preset rectangles, not from the row's bounds.
        inset(cr, layout::kPresetNumberRect[0], layout::kPresetNumberRect[1], layout::kPresetNumberRect[2],
              layout::kPresetNumberRect[3], 5);
        inset(cr, layout::kPresetNameRect[0], layout::kPresetNameRect[1], layout::kPresetNameRect[2],
              layout::kPresetNameRect[3], 5);
        break;
      case layout::Kind::Tuning: {
        // Inside its panel's frame, centred on the control.
        const layout::Bounds f = layout::tuningField(r);
        inset(cr, f.L, f.T, f.R, f.B, 5);
        break;
      }
      case layout::Kind::OptionMenu:
        // The options button is painted into the background itself, inset 2 at the sides and 4 at
        // the top and bottom, with its label.
        roundRect(cr, b.L + 2, b.T + 4, b.R - b.L - 4, b.B - b.T - 8, 6);
        cairo_set_source_rgb(cr, 0.19, 0.2, 0.23);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.85);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        text(cr, "OPTIONS", cx, cy, 17, kCaption);
        break;
      case layout::Kind::Lamp:
        cairo_new_path(cr);
        // Draws an unlit socket of radius 9 at the lamp's centre.
        cairo_arc(cr, cx, cy, 9, 0, 2 * kPi);
        cairo_set_source_rgb(cr, 0.22, 0.12, 0.05);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.9);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        break;
      default:
        break;
    }
    // Drawn after the row's shapes, so each caption sits on top of its own control's marks.
    if (r.caption && *r.caption) {
      double x, y;
      captionRect(r, x, y);
      text(cr, r.caption, x, y, captionSize(cr, i), kCaption);
    }
  }
}

bool writeBackground(const std::string& folder, int scale) {
  const int w = layout::kDesignWidth * scale, h = layout::kDesignHeight * scale;
  // RGB24 has no alpha, but each pixel is still a 4-byte native-endian word with red in bits 16 to
  // 23. That is why the copy below reads a whole uint32 before shifting.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, scale, scale);
  drawBackground(cr);
  cairo_destroy(cr);
  // Flushed so that all of cairo's drawing is in memory before the pixel data is read.
  cairo_surface_flush(s);
  // Packed at three bytes a pixel with no row padding, while the source rows are stride bytes
  // apart.
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  const unsigned char* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t px;
      std::memcpy(&px, d + static_cast<size_t>(y) * stride + 4 * x, 4);
      unsigned char* o = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      o[0] = (px >> 16) & 255;
      o[1] = (px >> 8) & 255;
      o[2] = px & 255;
    }
  cairo_surface_destroy(s);
  const std::string path = folder + (scale == 2 ? "/velkaris@2x.jpg" : "/velkaris.jpg");
  const bool ok = iplug::igraphics::WriteJPEG(path.c_str(), w, h, rgb.data(), 92);
  if (!ok) std::fprintf(stderr, "velkaris_pictures: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velkaris_pictures <resource folder> <font file>\n");
    return 2;
  }
  const std::string folder = argv[1];
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // A font that cannot be read is not fatal: gFont stays null and text keeps cairo's default face.
  if (FT_Init_FreeType(&lib) == 0 && FT_New_Face(lib, argv[2], 0, &face) == 0)
    gFont = cairo_ft_font_face_create_for_ft_face(face, 0);
  else
    std::fprintf(stderr, "velkaris_pictures: cannot read the font %s; using the system face\n", argv[2]);
  bool ok = true;
  // Scale 1 gives the plain files, scale 2 the "@2x" ones.
  for (int scale = 1; scale <= 2; ++scale) {
    // Each write is called before && ok, so every file is still attempted after a failure; main
    // then returns 1 if any write failed.
    for (const layout::PictureSpec& spec : layout::kPictures) ok = writePicture(folder, spec, scale) && ok;
    ok = writePicture(folder, layout::kUnlearnPicture, scale) && ok;
    ok = writeBackground(folder, scale) && ok;
  }
  return ok ? 0 : 1;
}
