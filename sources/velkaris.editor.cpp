/*
 * Builds the editor window from the layout table and carries out, on the main thread, the display
 * changes other threads ask for. createGraphics installs layoutEditor, which runs at each opening:
 * it drops stale requests, loads pictures and font, attaches one control per row, and stores
 * pointers to the controls the plug-in changes later. OnIdle then takes pending requests, moves
 * controls to their parameters and sets the lamps through those pointers; OnUIClose nulls them.
 * Message boxes and yes/no questions go to the open window, else to the base class.
 */
#include "velkaris.editor.h"

#include <memory>

#include "iplug/IPlugParameter.h"
#include "mipmap.helper.h"
#include "velkaris.controls.h"
#include "velkaris.h"
#include "velkaris.layout.h"

using namespace iplug;
using namespace iplug::igraphics;

namespace {

// Sync-to-host parameters of MG 1, MG 2 and the vibrato, and the rows of their rate knob pairs.
constexpr int kSyncParams[3] = {param::kMG1SyncToHost, param::kMG2SyncToHost, param::kVibratoSyncToHost};
// Index k of these arrays and of kSyncParams names the same generator; layoutEditor and
// applyUIRefresh rely on this alignment.
constexpr int kFrequencyParams[3] = {param::kMG1Frequency, param::kMG2Frequency, param::kVibratoFrequency};
constexpr int kSyncRateParams[3] = {param::kMG1SyncRate, param::kMG2SyncRate, param::kVibratoSyncRate};

IRECT toIRECT(const layout::Bounds& b) { return IRECT(b.L, b.T, b.R, b.B); }

}  // namespace

// Indexes the table directly: size 4 gives 1.0, size 5 gives 2.0; a negative size or one at or
// past kNumGUISizes gives 0.
float guiSizeScale(int size) {
  static constexpr float kScales[GUI::kNumGUISizes] = {0.25f, 0.375f, 0.5f, 0.70710677f, 1.0f, 2.0f};
  return size >= 0 && size < GUI::kNumGUISizes ? kScales[size] : 0.f;
}

// ---- corner handle ----

IQVCornerResizer::IQVCornerResizer(const IRECT& bounds, float size) : ICornerResizerControl(bounds, size) {
  // Each edge of the active area is shifted: (100,100,124,124) gives the triangle (68,68,116,116),
  // so it reaches up and left past the area.
  triangle[0] = mRECT.L - 32;
  triangle[1] = mRECT.T - 32;
  triangle[2] = mRECT.R - 8;
  triangle[3] = mRECT.B - 8;
  // The drawn triangle reaches beyond the active area: redraws must cover it.
  mRECT = mTargetRECT.Union(IRECT(triangle[0], triangle[1], triangle[2], triangle[3]));
}

IQVCornerResizer::~IQVCornerResizer() = default;

void IQVCornerResizer::Draw(IGraphics& g) {
  const bool lit = GetMouseIsOver() || g.IsDragResizing();
  const float L = triangle[0], T = triangle[1], R = triangle[2], B = triangle[3];
  // Vertices (L,B), (R,T), (R,B): the right angle sits at the bottom-right corner and the long
  // edge runs diagonally.
  g.FillTriangle(lit ? highlightColor : idleColor, L, B, R, T, R, B);
}

// ---- layout ----

void layoutEditor(Velkaris& plug, IGraphics* g) {
  // Without a graphics context nothing is built and no request is taken.
  if (!g) return;
  // Refresh requests left from before this opening are stale: the layout below sets everything.
  for (int idx : Velkaris::kUIRefreshParams) plug.takeUIRefresh(idx);
  // The returned flags are ignored, so the next OnIdle neither resets the learn switch nor redraws
  // everything for requests made before this opening.
  plug.takeLearnButtonOffRequest();
  plug.takeEditorRedrawRequest();

  IBitmap pictures[layout::kNumPictures];
  for (int i = 0; i < layout::kNumPictures; ++i)
    pictures[i] = g->LoadBitmap(layout::kPictures[i].file, layout::kPictures[i].frames);
  g->LoadFont(layout::kFontFile, layout::kFontFile);
  g->SetSmallestTextSize(layout::kSmallLabelSize);
  g->EnableMouseOver(true);
  g->EnableTooltips(true);
  g->EnableMultiTouch(g->PlatformSupportsMultiTouch());
  g->AttachBackground(layout::kBackground);

  // Maps kNoPicture to an empty bitmap; any other value indexes the pictures loaded above.
  const auto pic = [&](layout::Picture p) { return p == layout::kNoPicture ? IBitmap() : pictures[p]; };
  for (int rowIdx = 0; rowIdx < layout::kNumRows; ++rowIdx) {
    const layout::Row& r = layout::kRows[rowIdx];
    const IRECT rect = toIRECT(layout::rowBounds(r));
    switch (r.kind) {
      case layout::Kind::SizeContext:
        g->AttachControl(new IQVSizeContextControl(rect, r.id));
        g->SetScaleConstraints(0.25f, 2.0f);
        // The window takes the design size at the stored scale, within the 0.25 to 2.0 bounds set
        // on the line before.
        g->Resize(layout::kDesignWidth, layout::kDesignHeight, plug.editorScale.load(), true);
        break;
      case layout::Kind::CornerResizer:
        // The handle's bounds cover the whole window; Scale mode makes a drag change the scale
        // rather than the layout size.
        g->AttachCornerResizer(new IQVCornerResizer(IRECT(0, 0, static_cast<float>(g->Width()), static_cast<float>(g->Height())),
                                                    layout::kCornerSize),
                               EUIResizerMode::Scale, false);
        break;
      case layout::Kind::PresetMenu:
        g->AttachControl(new IQVPresetMenu(
            IRECT(layout::kPresetNumberRect[0], layout::kPresetNumberRect[1], layout::kPresetNumberRect[2], layout::kPresetNumberRect[3]),
            IRECT(layout::kPresetNameRect[0], layout::kPresetNameRect[1], layout::kPresetNameRect[2], layout::kPresetNameRect[3])));
        break;
      case layout::Kind::UtilityKick: {
        IControl* c = g->AttachControl(new IQVUtilityKick(r.L, r.T, r.id, pic(r.picture)));
        // OnIdle redraws the paste button through this pointer while the clipboard holds a
        // program.
        if (r.id == layout::kCtrlTagPasteProgram) plug.pasteButton = c;
        break;
      }
      case layout::Kind::OptionMenu:
        g->AttachControl(new IQVOptionMenu(rect, r.id));
        break;
      case layout::Kind::Text:
        g->AttachControl(new ITextControl(rect, layout::kVersionText,
                                          IText(24, IColor(128, 255, 255, 255), layout::kFontFile, EAlign::Far, EVAlign::Middle)));
        // Opening the editor ends any MIDI learn: the learn switch starts off.
        plug.learnActive = false;
        // Unlearn mode is also cleared, so the switch opens in its plain state.
        plug.unlearnMode = false;
        break;
      case layout::Kind::SwitchMidiLearn:
        plug.learnButton = g->AttachControl(new IQVSwitchMidiLearn(r.L, r.T, pic(r.picture), r.id));
        break;
      case layout::Kind::Tuning:
        g->AttachControl(new IQVTuningControl(rect, r.id));
        break;
      case layout::Kind::Knob: {
        IControl* c = g->AttachControl(new IQVKnobControl(r.L, r.T, pic(r.picture), r.id, r.gearing));
        // A knob whose tag is generator k's frequency goes to slot 0 and one with its sync rate to
        // slot 1; applyUIRefresh shows exactly one of the pair.
        for (int k = 0; k < 3; ++k) {
          if (r.id == kFrequencyParams[k]) plug.rateKnobs[k][0] = c;
          if (r.id == kSyncRateParams[k]) plug.rateKnobs[k][1] = c;
        }
        break;
      }
      case layout::Kind::Lamp: {
        IControl* c = g->AttachControl(new IBitmapControl(r.L, r.T, pic(r.picture), r.id));
        // Lamps start hidden; OnIdle shows each one while its condition holds.
        c->Hide(true);
        // Tags count down from kCtrlTagLed1: tag kCtrlTagLed1 fills slot 0, kCtrlTagLed1 - 1 fills
        // slot 1, matching oscillator i in OnIdle.
        plug.ledControls[layout::kCtrlTagLed1 - r.id] = c;
        break;
      }
      case layout::Kind::ButtonKick: {
        IControl* c = g->AttachControl(new IQVButtonKick(r.L, r.T, r.id, pic(r.picture), pic(r.picture2)));
        if (r.id == layout::kCtrlTagUnisonOff) plug.unisonButtons[0] = c;
        if (r.id == layout::kCtrlTagUnisonOn) plug.unisonButtons[1] = c;
        break;
      }
      case layout::Kind::WaveTable: {
        IControl* c = g->AttachControl(new IQVWaveTableControl(r.L, r.T, r.id));
        for (int k = 0; k < 3; ++k)
          if (r.id == Velkaris::kWaveTableParams[k]) plug.waveControls[k] = c;
        break;
      }
      case layout::Kind::BSwitch:
        g->AttachControl(new IBSwitchControl(r.L, r.T, pic(r.picture), r.id));
        break;
      case layout::Kind::Switch:
        g->AttachControl(new IQVSwitchControl(r.L, r.T, pic(r.picture), r.id));
        break;
      case layout::Kind::Source:
        g->AttachControl(new IQVSourceControl(r.L, r.T, r.id, r.dim));
        break;
      case layout::Kind::Voices:
        g->AttachControl(new IQVVoicesControl(r.L, r.T, pic(r.picture), r.id));
        break;
    }
  }
  // The pictures were loaded before the window took its stored size: they follow it now (the 2x
  // files above scale 1), as on every later resize.
  g->ForAllControls([](IControl& c) { c.OnRescale(); });

  if (g->WindowIsOpen()) {
    // The refresh requests dropped at the start are replaced by showing the rate knob pairs from
    // the current sync flags.
    for (int idx : kSyncParams) plug.applyUIRefresh(idx, false);
    plug.applyUIRefresh(3, false);
  }
}

// ---- the plug-in's editor hooks ----

void Velkaris::createGraphics() {
  // The lambda keeps this instance, so every opening builds the editor for the same plug-in.
  mLayoutFunc = [this](IGraphics* g) { layoutEditor(*this, g); };
}

// An out-of-range size reaches the base class as scale 0.
void Velkaris::resizeUI(GUI::GUISize size) { Synth::resizeUI(guiSizeScale(static_cast<int>(size))); }

std::string Velkaris::GetEditorResourcePath() const {
  // An empty resourceFolder falls back to the folder found from the module.
  return resourceFolder.empty() ? resources::moduleResourceFolder() : resourceFolder;
}

void Velkaris::applyUIRefresh(int paramIdx, bool sendValue) {
  IGraphics* g = GetUI();
  // With no open window a refresh does nothing; layoutEditor sets the same state at the next
  // opening.
  if (!g || !g->WindowIsOpen()) return;
  switch (paramIdx) {
    case param::kUnisonMode:
      for (IControl* c : unisonButtons)
        if (c) c->SetDirty(true);
      break;
    case param::kOsc1WaveTable:
    case param::kOsc2WaveTable:
    case param::kOsc3WaveTable:
      for (int k = 0; k < 3; ++k)
        if (paramIdx == kWaveTableParams[k] && waveControls[k]) waveControls[k]->SetDirty(sendValue);
      break;
    case param::kMG1SyncToHost:
    case param::kMG2SyncToHost:
    case param::kVibratoSyncToHost:
      for (int k = 0; k < 3; ++k) {
        if (paramIdx != kSyncParams[k]) continue;
        // With sync on, the frequency knob is hidden and the sync rate knob shown; with sync off,
        // the reverse.
        const bool sync = mgSync[k].load();
        if (rateKnobs[k][0]) rateKnobs[k][0]->Hide(sync);
        if (rateKnobs[k][1]) rateKnobs[k][1]->Hide(!sync);
      }
      break;
    default:
      break;
  }
}

void Velkaris::OnIdle() {
  // The main thread's idle point: what the audio thread left for the host goes out now.
  DrainHostNotices();
  IGraphics* g = GetUI();
  if (!g || !g->WindowIsOpen()) return;

  // What other threads asked for since the last tick.
  if (takeEditorRedrawRequest()) g->SetAllControlsDirty();
  for (int idx : Velkaris::kUIRefreshParams)
    if (takeUIRefresh(idx)) applyUIRefresh(idx, false);
  if (takeLearnButtonOffRequest() && learnButton) {
    // The switch is set to off and redrawn on the main thread; the request itself came from
    // another thread.
    learnButton->SetValue(0.0);
    learnButton->SetDirty(true);
  }
  // Host automation and learned controllers move the controls too.
  g->UpdateControlsFromParams();

  // The lamps: a key is held, the oscillator is on, and X-Mode gave it the last note (or is off).
  const bool keys = heldKeyCount.load(std::memory_order_relaxed) != 0;
  const bool xm = xMode.load();
  const int xo = xModeOsc.load();
  for (int i = 0; i < 3; ++i) {
    // Example: X-Mode on with xModeOsc 1 lights only lamp 1, and only while a key is held and
    // oscillator 2 is on; while xModeOsc is -1 no lamp lights.
    const bool lit = keys && oscOn[i].load() && (!xm || xo == i);
    if (ledControls[i]) ledControls[i]->Hide(!lit);
  }
  // The button is redrawn on each tick while the clipboard holds data, with no action triggered.
  if (programClipboard.Size() > 0 && pasteButton) pasteButton->SetDirty(false);
}

void Velkaris::OnUIOpen() {}

void Velkaris::OnUIClose() {
  // The graphics context owns these controls; nulling them makes OnIdle and applyUIRefresh skip
  // them until the next layout stores new ones.
  for (auto& c : ledControls) c = nullptr;
  for (auto& c : waveControls) c = nullptr;
  for (auto& pair : rateKnobs) pair[0] = pair[1] = nullptr;
  for (auto& c : unisonButtons) c = nullptr;
  pasteButton = nullptr;
  learnButton = nullptr;
}

int Velkaris::ShowMessageBox(const char* text, const char* title, int kind) {
  IGraphics* g = GetUI();
  if (!g || !g->WindowIsOpen()) return Synth::ShowMessageBox(text, title, kind);
  g->ShowMessageBox(text, title, static_cast<EMsgBoxType>(kind));
  // The box is shown without waiting for the user, so the result is fixed: kAnswerNo for a yes/no
  // box, kAnswerOK for any other kind.
  return kind == kMessageBoxYesNo ? kAnswerNo : kAnswerOK;
}

void Velkaris::AskYesNo(const char* text, const char* title, std::function<void(bool yes)> then) {
  IGraphics* g = GetUI();
  if (!g || !g->WindowIsOpen()) return Synth::AskYesNo(text, title, std::move(then));
  g->ShowMessageBox(text, title, kMB_YESNO, [then = std::move(then)](EMsgBoxResult r) {
    // Any result other than kNO counts as yes; an empty callback is skipped.
    if (then) then(r != kNO);
  });
}
