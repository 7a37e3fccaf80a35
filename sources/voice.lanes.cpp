// Voices side by side in vector lanes: the per-sample work of Voice::process for up to eight
// sounding voices at once, compiled for every instruction set that Highway offers on x86-64 and
// chosen at run time. Each lane computes exactly what the scalar voice computes: the same double
// operations in the same order, never contracted into fused multiply-adds (this file is compiled
// with -ffp-contract=off). What happens rarely (an envelope changing stage, a hard-sync restart)
// is handed to the scalar code of the envelope or oscillator for that lane.
//
// A run of samples is rendered group by group: voices of one configuration (oscillators on,
// tables, modes, sync, modulation routing, filter type) share a group, the group's state is copied
// into lane arrays, run over all samples, and copied back. Each sample's sums take the voices in
// voice order, and lane l's noise is the draw the scalar order gives it.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "voice.lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef VELKARIS_VOICE_LANES_SHARED
#define VELKARIS_VOICE_LANES_SHARED

#include <atomic>
#include <cstring>
#include <iterator>

#include "mipmap.h"
#include "random.h"
#include "voice.h"
#include "voice.render.h"

namespace voicelanes {

constexpr int kMaxLanes = 8;  // doubles in the widest vector (AVX-512)

// How a per-sample consumer reads its modulation source.
enum SourceKind : int { kEG0 = 0, kNoSource = 4, kConstant = 5 };

// What every voice of a group must share.
struct Config {
  const MipMap* mip[3];
  const double* freq2rad;
  const double* resoScaler;
  int32_t dcfType;
  int32_t sync[3];  // index of the sync master, -1 none
  int32_t ampMod[3];
  int32_t cutMod;
  bool on[3];
  bool interpolate[3];
  bool fmFromOther[2];
  bool xMode;
  bool operator==(const Config& o) const { return std::memcmp(this, &o, sizeof(Config)) == 0; }
};

struct alignas(64) Group {
  using Lane = double[kMaxLanes];
  using LaneI = int64_t[kMaxLanes];

  Config cfg;
  int lanes = 0;  // real voices; lanes above repeat lane 0 and are thrown away
  Voice* voice[kMaxLanes] = {};
  MipMap::View view[3];
  int tableId[3] = {};
  bool fm0 = false;  // oscillator 1's smoothing filter holds a value and must run
  // Left and right are the same in every lane (pans centred, equal spread, equal filter states):
  // the right ladder would repeat the left one, so only the left runs and the right copies it.
  bool sharedLadder = false;
  // Oscillator n reads both waves it mixes with one fetch from the table's wave pairs.
  bool pairs[3] = {};

  // Envelopes: 0 filter, 1 amplifier (exponential), 2 and 3 linear.
  Lane egLevel[4], egStage[4], egAmount[4], egDepth[4], egValue[4];
  Lane expTarget[2], expCoef[2], linDelta[2], linSustain[2];
  // Oscillators.
  LaneI phase[3], inc[3], lv[3], wa[3], wb[3], phaseOffset[3], wrapped[3], startUnits[3];
  Lane silent[3], lvD[3], waD[3], wbD[3], weightA[3], weightB[3];
  Lane fx1[3], fx2[3], fy1[3], fy2[3], fb0[3], fb1[3], fa1[3], fa2[3];
  Lane prevOut[3], linFM[2], amDepth[2];
  Lane ampModAmount[3], ampModValue[3], cutModAmount, cutModValue;
  // Mixer.
  Lane mix[4], panL[4], panR[4], xSel, xMix, xPanL, xPanR;
  // Filter.
  Lane egIntensity, keyFollow, cutCurrent, cutTarget, cutStep, lastPitch, resonance;
  Lane g4, g, a, k, gainComp, den, off;
  Lane s[4][2];
  // Amplifier.
  Lane amp, spread[2];
  // Between the phases of a sample: the filter's inputs and the lanes' outputs.
  Lane in[2], out[2];
  int32_t seed[kMaxLanes];  // the lane's next noise draw, as the signed value it stands for
};

// 16807^n modulo 2^32.
inline uint32_t noisePower(uint64_t n) {
  uint32_t r = 1u, b = ParkMiller::kMultiplier;
  for (; n; n >>= 1) {
    if (n & 1) r *= b;
    b *= b;
  }
  return r;
}

}  // namespace voicelanes

// The filter's private state, for the lanes only.
struct VoiceLaneAccess {
  using Group = voicelanes::Group;

  static int source(const Voice& v, const double* p) {
    if (!p) return voicelanes::kNoSource;
    for (int k = 0; k < 4; ++k)
      if (p == &v.egValue[k]) return k;
    return voicelanes::kConstant;
  }

  // False when the voice's sync master is not one of its own oscillators.
  static bool config(const Voice& v, voicelanes::Config& c) {
    std::memset(&c, 0, sizeof c);  // padding too: configurations compare bytewise
    for (int n = 0; n < 3; ++n) {
      const Oscillator& o = v.osc[n];
      c.mip[n] = o.mipMap;
      c.on[n] = v.oscOn[n];
      c.interpolate[n] = o.interpolate;
      c.sync[n] = -1;
      if (o.syncMaster) {
        for (int m = 0; m < 3; ++m)
          if (o.syncMaster == &v.osc[m]) c.sync[n] = m;
        if (c.sync[n] < 0) return false;
      }
      c.ampMod[n] = source(v, v.ampModSource[n]);
    }
    c.cutMod = source(v, v.cutoffModSource);
    c.freq2rad = v.voiceFilter.freq2rad;
    c.resoScaler = v.voiceFilter.resoScaler;
    c.dcfType = v.voiceFilter.type;
    c.fmFromOther[0] = v.linFMSource[0];
    c.fmFromOther[1] = v.linFMSource[1];
    c.xMode = v.xMode;
    return true;
  }

  static void pack(Group& G, int l, const Voice& v) {
    const ExpEG* exp[2] = {&v.filterEG, &v.ampEG};
    const LinearEG* lin[2] = {&v.eg1, &v.eg2};
    for (int k = 0; k < 2; ++k) {
      G.egLevel[k][l] = exp[k]->level;
      G.egStage[k][l] = exp[k]->stage;
      G.expTarget[k][l] = exp[k]->target;
      G.expCoef[k][l] = exp[k]->coef;
      G.egLevel[k + 2][l] = lin[k]->level;
      G.egStage[k + 2][l] = lin[k]->stage;
      G.linDelta[k][l] = lin[k]->delta;
      G.linSustain[k][l] = lin[k]->sustain;
    }
    for (int k = 0; k < 4; ++k) {
      G.egAmount[k][l] = v.egAmount[k];
      G.egDepth[k][l] = v.egDepth[k];
      G.egValue[k][l] = v.egValue[k];
    }
    for (int n = 0; n < 3; ++n) {
      const Oscillator& o = v.osc[n];
      G.phase[n][l] = o.phase;
      G.inc[n][l] = o.phaseInc;
      G.lv[n][l] = o.level;
      G.wa[n][l] = o.waveA;
      G.wb[n][l] = o.waveB;
      G.lvD[n][l] = o.level;
      G.waD[n][l] = o.waveA;
      G.wbD[n][l] = o.waveB;
      G.phaseOffset[n][l] = o.phaseOffset;
      G.wrapped[n][l] = o.wrapped ? 1 : 0;
      G.startUnits[n][l] = o.syncMaster ? o.startPhaseUnits() : 0;
      G.silent[n][l] = o.silent ? 1.0 : 0.0;
      G.weightA[n][l] = o.weightA;
      G.weightB[n][l] = o.weightB;
      const LowPass& f = o.fmFilter;
      G.fx1[n][l] = f.x1;
      G.fx2[n][l] = f.x2;
      G.fy1[n][l] = f.y1;
      G.fy2[n][l] = f.y2;
      G.fb0[n][l] = f.b0;
      G.fb1[n][l] = f.b1;
      G.fa1[n][l] = f.a1;
      G.fa2[n][l] = f.a2;
      G.prevOut[n][l] = v.prevOut[n];
      G.ampModAmount[n][l] = v.ampModAmount[n];
      G.ampModValue[n][l] = G.cfg.ampMod[n] == voicelanes::kConstant ? *v.ampModSource[n] : 0.0;
    }
    if (v.osc[0].fmFilter.x1 != 0.0 || v.osc[0].fmFilter.x2 != 0.0 ||
        v.osc[0].fmFilter.y1 != 0.0 || v.osc[0].fmFilter.y2 != 0.0)
      G.fm0 = true;
    for (int i = 0; i < 2; ++i) {
      G.linFM[i][l] = v.linFM[i];
      G.amDepth[i][l] = v.amDepth[i];
    }
    G.cutModAmount[l] = v.cutoffModAmount;
    G.cutModValue[l] = G.cfg.cutMod == voicelanes::kConstant ? *v.cutoffModSource : 0.0;
    for (int k = 0; k < 4; ++k) {
      G.mix[k][l] = v.mixLevel[k];
      G.panL[k][l] = v.panGain[k][0];
      G.panR[k][l] = v.panGain[k][1];
    }
    const int x = v.xIndex == 2 ? 2 : (v.xIndex == 1 ? 1 : 0);
    G.xSel[l] = x;
    G.xMix[l] = v.mixLevel[x];
    G.xPanL[l] = v.panGain[x][0];
    G.xPanR[l] = v.panGain[x][1];

    const DCF& f = v.voiceFilter;
    G.egIntensity[l] = v.filterEGIntensity;
    G.keyFollow[l] = v.keyFollow;
    G.cutCurrent[l] = f.cutoffCurrent;
    G.cutTarget[l] = f.cutoffTarget;
    G.cutStep[l] = f.cutoffStep;
    G.lastPitch[l] = f.lastPitch;
    G.resonance[l] = f.resonance;
    G.g4[l] = f.g4;
    G.g[l] = f.g;
    G.a[l] = f.a;
    G.k[l] = f.k;
    G.gainComp[l] = f.gainComp;
    G.den[l] = f.den;
    G.off[l] = f.offset;
    const double* st[4] = {f.s1, f.s2, f.s3, f.s4};
    for (int p = 0; p < 4; ++p)
      for (int ch = 0; ch < 2; ++ch) G.s[p][ch][l] = st[p][ch];
    G.amp[l] = v.amp;
    G.spread[0][l] = v.spreadGain[0];
    G.spread[1][l] = v.spreadGain[1];
  }

  static void unpack(const Group& G, int l, Voice& v) {
    ExpEG* exp[2] = {&v.filterEG, &v.ampEG};
    LinearEG* lin[2] = {&v.eg1, &v.eg2};
    for (int k = 0; k < 2; ++k) {
      exp[k]->level = G.egLevel[k][l];
      exp[k]->stage = static_cast<int32_t>(G.egStage[k][l]);
      exp[k]->target = G.expTarget[k][l];
      exp[k]->coef = G.expCoef[k][l];
      lin[k]->level = G.egLevel[k + 2][l];
      lin[k]->stage = static_cast<int32_t>(G.egStage[k + 2][l]);
      lin[k]->delta = G.linDelta[k][l];
    }
    for (int k = 0; k < 4; ++k) v.egValue[k] = G.egValue[k][l];
    for (int n = 0; n < 3; ++n) {
      Oscillator& o = v.osc[n];
      o.phase = static_cast<uint32_t>(G.phase[n][l]);
      o.wrapped = G.wrapped[n][l] ? 1 : 0;
      LowPass& f = o.fmFilter;
      f.x1 = G.fx1[n][l];
      f.x2 = G.fx2[n][l];
      f.y1 = G.fy1[n][l];
      f.y2 = G.fy2[n][l];
      v.prevOut[n] = G.prevOut[n][l];
    }
    DCF& f = v.voiceFilter;
    f.cutoffCurrent = static_cast<int32_t>(G.cutCurrent[l]);
    f.lastPitch = static_cast<int32_t>(G.lastPitch[l]);
    f.g4 = G.g4[l];
    f.g = G.g[l];
    f.a = G.a[l];
    f.k = G.k[l];
    f.gainComp = G.gainComp[l];
    f.den = G.den[l];
    f.offset = G.off[l];
    double* st[4] = {f.s1, f.s2, f.s3, f.s4};
    for (int p = 0; p < 4; ++p)
      for (int ch = 0; ch < 2; ++ch) st[p][ch] = G.s[p][G.sharedLadder ? 0 : ch][l];
  }

  // Whether oscillator n may read its two waves from the wave pairs: it interpolates, and in every
  // sounding lane its first wave is in the table and its second the one after (or the last).
  static bool pairsServe(const Group& G, int n, int lanes) {
    const MipMap::View& v = G.view[n];
    if (!v.pairs || !G.cfg.interpolate[n] || (G.tableId[n] >= 0 && G.tableId[n] <= 2)) return false;
    const int64_t last = static_cast<int64_t>(v.numWaves) - 1;
    for (int l = 0; l < lanes; ++l) {
      if (G.silent[n][l] != 0.0) continue;
      const int64_t a = G.wa[n][l];
      if (a < 0 || a > last || G.wb[n][l] != (a + 1 < last ? a + 1 : last)) return false;
    }
    return true;
  }

  // Whether the right channel repeats the left bit for bit in every lane (n lanes packed).
  static bool channelsAlike(const Group& G, int n) {
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int l = 0; l < n; ++l) {
      for (int k = 0; k < 4; ++k)
        if (!same(G.panL[k][l], G.panR[k][l])) return false;
      if (!same(G.xPanL[l], G.xPanR[l]) || !same(G.spread[0][l], G.spread[1][l])) return false;
      for (int p = 0; p < 4; ++p)
        if (!same(G.s[p][0][l], G.s[p][1][l])) return false;
    }
    return true;
  }

  // An envelope step that changes stage, run by the envelope itself from the lane's state.
  static void expStep(Group& G, int k, int l) {
    ExpEG& e = k == 0 ? G.voice[l]->filterEG : G.voice[l]->ampEG;
    e.level = G.egLevel[k][l];
    e.stage = static_cast<int32_t>(G.egStage[k][l]);
    e.target = G.expTarget[k][l];
    e.coef = G.expCoef[k][l];
    e.update();
    G.egLevel[k][l] = e.level;
    G.egStage[k][l] = e.stage;
    G.expTarget[k][l] = e.target;
    G.expCoef[k][l] = e.coef;
  }
  static void linStep(Group& G, int k, int l) {
    LinearEG& e = k == 2 ? G.voice[l]->eg1 : G.voice[l]->eg2;
    e.level = G.egLevel[k][l];
    e.stage = static_cast<int32_t>(G.egStage[k][l]);
    e.delta = G.linDelta[k - 2][l];
    e.update();
    G.egLevel[k][l] = e.level;
    G.egStage[k][l] = e.stage;
    G.linDelta[k - 2][l] = e.delta;
  }
};

#endif  // VELKARIS_VOICE_LANES_SHARED

HWY_BEFORE_NAMESPACE();
namespace voicelanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

static_assert(HWY_LANES(double) <= kMaxLanes, "lane arrays hold the widest vector");

// The build of the scalar voice for this instruction set (for a voice that sounds alone).
#if HWY_TARGET <= HWY_AVX3
constexpr isa::Set kVoiceIsa = isa::Set::kAvx512;
#elif HWY_TARGET == HWY_AVX2
constexpr isa::Set kVoiceIsa = isa::Set::kAvx2;
#else
constexpr isa::Set kVoiceIsa = isa::Set::kBaseline;
#endif

using D = hn::ScalableTag<double>;
using DI = hn::RebindToSigned<D>;
using DI32 = hn::Rebind<int32_t, D>;
using DF = hn::Rebind<float, D>;
using VD = hn::Vec<D>;
using VI = hn::Vec<DI>;
using MD = hn::Mask<D>;

HWY_INLINE VD L(const double* p) { return hn::LoadU(D(), p); }
HWY_INLINE VI LI(const int64_t* p) { return hn::LoadU(DI(), p); }
HWY_INLINE void S(VD v, double* p) { hn::StoreU(v, D(), p); }
HWY_INLINE void SI(VI v, int64_t* p) { hn::StoreU(v, DI(), p); }
HWY_INLINE VD C(double x) { return hn::Set(D(), x); }
// C++'s a != b (true for NaN); the vector != of some sets is the ordered one.
HWY_INLINE MD Ne(VD a, VD b) { return hn::Not(a == b); }
// The value of a stored table sample as MipMap::sampleValue gives it, from the raw int16.
HWY_INLINE VD SampleValue(VD raw) {
  return hn::PromoteTo(D(), hn::DemoteTo(DF(), raw * C(1.0 / 32767.0)));
}
// Rounds to float precision: the float sum or difference of two float values (held in doubles,
// whose sum is exact here) is this of their double sum.
HWY_INLINE VD ToFloat(VD v) { return hn::PromoteTo(D(), hn::DemoteTo(DF(), v)); }
// num::toInt as a double: truncation, saturation at the int range, NaN 0.
HWY_INLINE VD ToIntD(VD x) {
  const VD sat = hn::IfThenElse(x >= C(2147483647.0), C(2147483647.0),
                                hn::IfThenElseZero(x <= C(-2147483648.0), C(-2147483648.0)));
  const MD in = hn::And(x > C(-2147483648.0), x < C(2147483647.0));
  return hn::IfThenElse(in, hn::Trunc(x), sat);
}
// Oscillator::roundToInt as a double.
HWY_INLINE VD RoundToIntD(VD x) {
  const MD in = hn::And(x > C(-2147483648.5), x < C(2147483647.5));
  const VD t = hn::Trunc(x);
  const VD f = x - t;
  const VD r = (t + hn::IfThenElseZero(f >= C(0.5), C(1.0))) - hn::IfThenElseZero(f <= C(-0.5), C(1.0));
  return hn::IfThenElse(in, r, ToIntD(x));
}
#if HWY_TARGET <= HWY_AVX2
// base[at[0 .. 3]] as four 32-bit lanes, with plain loads: on the processors measured they beat
// the hardware gathers.
template <class T>
HWY_INLINE __m128i Load4(const T* base, __m256i at) {
  const __m128i lo = _mm256_castsi256_si128(at), hi = _mm256_extracti128_si256(at, 1);
  __m128i w = _mm_cvtsi32_si128(base[_mm_cvtsi128_si64(lo)]);
  w = _mm_insert_epi32(w, base[_mm_extract_epi64(lo, 1)], 1);
  w = _mm_insert_epi32(w, base[_mm_cvtsi128_si64(hi)], 2);
  return _mm_insert_epi32(w, base[_mm_extract_epi64(hi, 1)], 3);
}
// base[at[l]] of every lane l as a 32-bit lane.
template <class T>
HWY_INLINE hn::Vec<DI32> LoadLanes(const T* base, VI at) {
#if HWY_TARGET <= HWY_AVX3
  const __m128i lo = Load4(base, _mm512_castsi512_si256(at.raw));
  const __m128i hi = Load4(base, _mm512_extracti64x4_epi64(at.raw, 1));
  return hn::Vec<DI32>{_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1)};
#else
  return hn::Vec<DI32>{Load4(base, at.raw)};
#endif
}
#endif
// The samples at offsets off (negative: none, reads 0), as their raw int16 values.
HWY_INLINE VD Fetch(const int16_t* s, VI off) {
  const DI di;
  const auto ok = hn::Not(off < hn::Zero(di));
#if HWY_TARGET <= HWY_AVX3
  // A hardware gather of the aligned 8-byte words that hold the samples (never past the end of
  // the buffer, whose size is a multiple of 8 bytes), then the sample's 16 bits sign-extended:
  // for single samples a little faster here than plain loads.
  const VI at = hn::IfThenElseZero(ok, off);
  static const int64_t kSilence = 0;
  const int64_t* base = s ? reinterpret_cast<const int64_t*>(s) : &kSilence;
  const VI word = hn::GatherIndex(di, base, hn::ShiftRight<2>(at));
  const VI up = hn::Set(di, 48) - hn::ShiftLeft<4>(at & hn::Set(di, 3));
  const VI v = hn::ShiftRight<48>(word << up);
  return hn::ConvertTo(D(), hn::IfThenElseZero(ok, v));
#elif HWY_TARGET == HWY_AVX2
  // Plain loads, and the 32-bit conversion: AVX2 has no 64-bit one.
  static const int16_t kSilence = 0;
  const VI at = hn::IfThenElseZero(ok, off);
  const auto w = LoadLanes(s ? s : &kSilence, at);
  return hn::IfThenElseZero(hn::RebindMask(D(), ok), hn::PromoteTo(D(), w));
#else
  (void)ok;
  HWY_ALIGN int64_t o[kMaxLanes];
  HWY_ALIGN double r[kMaxLanes];
  hn::Store(off, DI(), o);
  const size_t N = hn::Lanes(D());
  for (size_t l = 0; l < N; ++l) r[l] = o[l] >= 0 ? s[o[l]] : 0.0;
  return hn::Load(D(), r);
#endif
}
// Both samples of the wave pairs at offsets off (negative: none, both read 0), as raw int16 values.
HWY_INLINE void FetchPair(const int32_t* p, VI off, VD& a, VD& b) {
  const DI di;
  const auto ok = hn::Not(off < hn::Zero(di));
#if HWY_TARGET <= HWY_AVX2
  // Each half of the 32-bit pair sign-extended, then the 32-bit conversion (the 64-bit shifts and
  // conversion cost more).
  const VI at = hn::IfThenElseZero(ok, off);
  const auto w = LoadLanes(p, at);
  const MD okd = hn::RebindMask(D(), ok);
  a = hn::IfThenElseZero(okd, hn::PromoteTo(D(), hn::ShiftRight<16>(hn::ShiftLeft<16>(w))));
  b = hn::IfThenElseZero(okd, hn::PromoteTo(D(), hn::ShiftRight<16>(w)));
#else
  (void)ok;
  HWY_ALIGN int64_t o[kMaxLanes];
  HWY_ALIGN double ra[kMaxLanes], rb[kMaxLanes];
  hn::Store(off, DI(), o);
  const size_t N = hn::Lanes(D());
  for (size_t l = 0; l < N; ++l) {
    const uint32_t w = o[l] >= 0 ? static_cast<uint32_t>(p[o[l]]) : 0u;
    ra[l] = static_cast<int16_t>(w & 0xffffu);
    rb[l] = static_cast<int16_t>(w >> 16);
  }
  a = hn::Load(D(), ra);
  b = hn::Load(D(), rb);
#endif
}
// The 32 bits of an integral double in the int range, zero-extended: through a 32-bit
// conversion, which every set has (AVX2's 64-bit one is a long emulation).
HWY_INLINE VI Low32(VD r) {
  const hn::Rebind<uint32_t, D> du32;
  const hn::RebindToUnsigned<D> du64;
  return hn::BitCast(DI(), hn::PromoteTo(du64, hn::BitCast(du32, hn::DemoteTo(DI32(), r))));
}
// Depth of an amplitude-type modulation (voice.process.cpp).
HWY_INLINE VD Depth(VD w, VD s) {
  return hn::IfThenElse(w >= C(0.0), C(1.0) + w * (s - C(1.0)), C(1.0) + w * s);
}

// Stores an envelope's next levels; lanes whose stage changes run the envelope's own step instead.
template <class StageChange>
HWY_INLINE void SettleEnvelope(Group& G, int k, VD next, MD change, StageChange step) {
  if (hn::AllFalse(D(), change)) {
    S(next, G.egLevel[k]);
    return;
  }
  HWY_ALIGN double nx[kMaxLanes], ch[kMaxLanes];
  hn::Store(next, D(), nx);
  hn::Store(hn::IfThenElseZero(change, C(1.0)), D(), ch);
  const int N = static_cast<int>(hn::Lanes(D()));
  for (int l = 0; l < N; ++l) {
    if (ch[l] != 0.0 && l < G.lanes)
      step(l);
    else
      G.egLevel[k][l] = nx[l];
  }
}

HWY_INLINE void ExpEnvelope(Group& G, int k) {
  const VD lvl = L(G.egLevel[k]);
  const VD st = L(G.egStage[k]);
  const MD on = Ne(st, C(0.0));
  const VD next = hn::IfThenElse(on, lvl + (L(G.expTarget[k]) - lvl) * L(G.expCoef[k]), lvl);
  const MD attack = st == C(1.0);
  const MD change =
      hn::And(on, hn::Or(hn::And(attack, next >= C(1.0)), hn::AndNot(attack, next <= C(0.0))));
  SettleEnvelope(G, k, next, change, [&](int l) { VoiceLaneAccess::expStep(G, k, l); });
}

HWY_INLINE void LinearEnvelope(Group& G, int k) {
  const VD lvl = L(G.egLevel[k]);
  const VD st = L(G.egStage[k]);
  const MD isA = st == C(1.0), isD = st == C(2.0), isR = st == C(4.0);
  const VD next = hn::IfThenElse(hn::Or(isA, hn::Or(isD, isR)), lvl + L(G.linDelta[k - 2]), lvl);
  const MD change = hn::Or(hn::And(isA, next > C(1.0)),
                           hn::Or(hn::And(isD, next <= L(G.linSustain[k - 2])),
                                  hn::And(isR, next <= C(0.0))));
  SettleEnvelope(G, k, next, change, [&](int l) { VoiceLaneAccess::linStep(G, k, l); });
}

// One sample of oscillator n (Oscillator::process) with phase-modulation input fm.
HWY_INLINE VD Osc(Group& G, int n, VD fm, bool runFilter) {
  const DI di;
  const int N = static_cast<int>(hn::Lanes(D()));
  const MD sounding = L(G.silent[n]) == C(0.0);
  const int m = G.cfg.sync[n];
  if (m >= 0 && !hn::AllFalse(di, LI(G.wrapped[m]) != hn::Zero(di))) {
    for (int l = 0; l < N; ++l)
      if (G.silent[n][l] == 0.0 && G.wrapped[m][l])
        G.phase[n][l] = Oscillator::syncedPhase(static_cast<int>(G.startUnits[n][l]),
                                                static_cast<int32_t>(G.inc[n][l]),
                                                static_cast<uint32_t>(G.phase[m][l]),
                                                static_cast<int32_t>(G.inc[m][l]));
  }
  VI phase = LI(G.phase[n]);
  const VI low32 = hn::Set(di, int64_t{0xffffffff});
  VI mod = hn::Zero(di);
  if (runFilter) {
    const VD x1 = L(G.fx1[n]), x2 = L(G.fx2[n]), y1 = L(G.fy1[n]), y2 = L(G.fy2[n]);
    const MD run = hn::And(sounding, hn::Or(hn::Or(Ne(fm, C(0.0)), Ne(x1, C(0.0))),
                                            hn::Or(Ne(x2, C(0.0)), hn::Or(Ne(y1, C(0.0)),
                                                                          Ne(y2, C(0.0))))));
    if (!hn::AllFalse(D(), run)) {
      const VD x = hn::IfThenElse(hn::IsNaN(fm), C(0.0), fm);
      VD y = L(G.fb1[n]) * x1 + L(G.fb0[n]) * (x + x2) + L(G.fa1[n]) * y1 + L(G.fa2[n]) * y2;
      y = hn::IfThenElse(hn::IsNaN(y), C(0.0), y);
      S(hn::IfThenElse(run, x1, x2), G.fx2[n]);
      S(hn::IfThenElse(run, x, x1), G.fx1[n]);
      S(hn::IfThenElse(run, y1, y2), G.fy2[n]);
      S(hn::IfThenElse(run, y, y1), G.fy1[n]);
      const VD r = hn::IfThenElseZero(run, RoundToIntD(y * C(Oscillator::kCycle)));
      mod = Low32(r);
    }
  }
  const VI idx = hn::ShiftRight<16>((phase + mod) & low32);
  const VI i0 = idx & hn::Set(di, int64_t{2047});
  const MipMap::View& view = G.view[n];
  const VD numWaves = C(static_cast<double>(view.samples ? view.numWaves : 0u));
  const VD lvD = L(G.lvD[n]);
  const MD levelOk = hn::And(lvD >= C(0.0), lvD < C(MipMap::kLevels));
  auto offsets = [&](const int64_t* wave, const double* waveD, VI at) {
    const VD w = L(waveD);
    const MD ok = hn::And(sounding, hn::And(levelOk, hn::And(w >= C(0.0), w < numWaves)));
    const VI base = hn::ShiftLeft<11>(hn::ShiftLeft<6>(LI(G.lv[n])) + LI(wave));
    return hn::IfThenElse(hn::RebindMask(di, ok), base + at, hn::Set(di, int64_t{-1}));
  };
  VD out;
  switch (G.tableId[n]) {
    case eROMTable_Saw:
    case eROMTable_Pulse:
    case eROMTable_FullPWM: {  // Saw: two readings phaseOffset apart; Pulse, Full PWM: their difference
      const VI i1 = (idx + LI(G.phaseOffset[n])) & hn::Set(di, int64_t{2047});
      const VD a = SampleValue(Fetch(view.samples, offsets(G.wa[n], G.waD[n], i0)));
      const VD b = SampleValue(Fetch(view.samples, offsets(G.wa[n], G.waD[n], i1)));
      out = G.tableId[n] == int{eROMTable_Saw} ? ToFloat(a + b) * C(0.5) : ToFloat(a - b);
      break;
    }
    default: {
      if (G.pairs[n]) {
        VD ra, rb;
        FetchPair(view.pairs, offsets(G.wa[n], G.waD[n], i0), ra, rb);
        out = L(G.weightA[n]) * SampleValue(ra) + L(G.weightB[n]) * SampleValue(rb);
        break;
      }
      const VD a = SampleValue(Fetch(view.samples, offsets(G.wa[n], G.waD[n], i0)));
      if (G.cfg.interpolate[n]) {
        const VD b = SampleValue(Fetch(view.samples, offsets(G.wb[n], G.wbD[n], i0)));
        out = L(G.weightA[n]) * a + L(G.weightB[n]) * b;
      } else {
        out = a;
      }
      break;
    }
  }
  out = hn::IfThenElseZero(sounding, out);
  phase = (phase + (LI(G.inc[n]) & low32)) & low32;
  const VI cycle = hn::Set(di, int64_t{Oscillator::kPhaseMask});
  const auto wrapped = phase > cycle;
  SI(hn::IfThenElse(wrapped, phase & cycle, phase), G.phase[n]);
  SI(hn::IfThenElseZero(wrapped, hn::Set(di, int64_t{1})), G.wrapped[n]);
  return out;
}

// The DCF's coefficients (DCF::computeCoefficients) for the lanes whose pitch changed.
HWY_INLINE void Coefficients(Group& G, VD p) {
  const MD change = Ne(p, L(G.lastPitch));
  if (hn::AllFalse(D(), change)) return;
  const DI di;
  const int32_t type = G.cfg.dcfType;
  const VI pi = hn::ConvertTo(di, p);
  const VD w = hn::GatherIndex(D(), G.cfg.freq2rad, pi);
  const VD R = hn::GatherIndex(D(), G.cfg.resoScaler, pi);
  const VD reso = L(G.resonance);
  const VD h = C(1.0) / (w + C(2.0));
  const VD k = type == Properties::kLowpass12 ? C(0.985) * reso * R : reso * R;
  const VD d = C(2.0) * hn::Abs(reso - C(0.5));
  const VD gainComp = C(2.0) - d * d;
  const VD a = (w - C(2.0)) * h;
  const VD g = type == Properties::kHighpass24 ? C(2.0) * h : w * h;
  const VD g2 = g * g;
  const VD g4 = g2 * g2;
  const VD den = C(1.0) / (C(1.0) + k * g4);
  S(hn::IfThenElse(change, p, L(G.lastPitch)), G.lastPitch);
  S(hn::IfThenElse(change, k, L(G.k)), G.k);
  S(hn::IfThenElse(change, gainComp, L(G.gainComp)), G.gainComp);
  S(hn::IfThenElse(change, a, L(G.a)), G.a);
  S(hn::IfThenElse(change, g, L(G.g)), G.g);
  S(hn::IfThenElse(change, g4, L(G.g4)), G.g4);
  S(hn::IfThenElse(change, den, L(G.den)), G.den);
}

// DCF::condition and DCF::clamp.
HWY_INLINE VD Condition(VD v, VD off) {
  return hn::IfThenElseZero(hn::Abs(v) <= C(1.7976931348623157e308), v + off);
}
HWY_INLINE VD Clamp(VD v) {
  const VD t = v / C(5.0);
  const VD t2 = t * t;
  const VD num = t * (C(27.0) + t2);
  const VD dnm = C(27.0) + C(9.0) * t2;
  VD r = C(5.0) * (num / dnm);
  r = hn::IfThenElse(t < C(-3.0), C(-5.0), r);
  r = hn::IfThenElse(t > C(3.0), C(5.0), r);
  return r;
}

// One channel of the ladder (DCF::process), state s[pole][ch].
HWY_INLINE VD Ladder(Group& G, int ch, VD in, VD off) {
  const VD g = L(G.g), a = L(G.a);
  const VD x = Condition(in, off);
  const VD z1 = Condition(L(G.s[0][ch]), off);
  const VD z2 = Condition(L(G.s[1][ch]), off);
  const VD z3 = Condition(L(G.s[2][ch]), off);
  const VD z4 = Condition(L(G.s[3][ch]), off);
  const VD Sum = ((z1 * g + z2) * g + z3) * g + z4;
  const VD y = (L(G.g4) * x + Sum) * L(G.den);
  const VD u = x - L(G.k) * Clamp(y);
  const VD y1 = g * u + z1;
  const VD y2 = g * y1 + z2;
  const VD y3 = g * y2 + z3;
  const VD y4 = g * y3 + z4;
  const int32_t type = G.cfg.dcfType;
  const VD gin = type == Properties::kHighpass24 ? hn::Neg(g) : g;
  S(gin * u - a * y1, G.s[0][ch]);
  S(gin * y1 - a * y2, G.s[1][ch]);
  S(gin * y2 - a * y3, G.s[2][ch]);
  S(gin * y3 - a * y4, G.s[3][ch]);
  return (type == Properties::kLowpass12 ? y2 : y) * L(G.gainComp);
}

// A sample of a group's voices up to the filter's inputs (left and right in G.in), its cutoff
// and coefficients included.
HWY_INLINE void StepSources(Group& G, uint32_t stride) {
  const D d;
  const Config& c = G.cfg;
  auto source = [&](int kind, const double* constant) {
    return kind == kConstant ? L(constant) : L(G.egValue[kind]);
  };
  ExpEnvelope(G, 0);
  ExpEnvelope(G, 1);
  LinearEnvelope(G, 2);
  LinearEnvelope(G, 3);
  for (int k = 0; k < 4; ++k) {
    const VD lvl = L(G.egLevel[k]);
    S(hn::IfThenElse(L(G.egAmount[k]) < C(0.0), C(1.0) - lvl, lvl) * L(G.egDepth[k]),
      G.egValue[k]);
  }

  const VD p0 = L(G.prevOut[0]), p1 = L(G.prevOut[1]), p2 = L(G.prevOut[2]);
  VD e = c.on[0] ? Osc(G, 0, C(0.0), G.fm0) : C(0.0);
  VD f = C(0.0);
  if (c.on[1]) {
    f = Osc(G, 1, L(G.linFM[0]) * (c.fmFromOther[0] ? p2 : p0), true);
    e = e * ((f - C(1.0)) * L(G.amDepth[0]) + C(1.0));
  }
  VD g = C(0.0);
  if (c.on[2]) {
    g = Osc(G, 2, L(G.linFM[1]) * (c.fmFromOther[1] ? p0 : p1), true);
    e = e * ((g - C(1.0)) * L(G.amDepth[1]) + C(1.0));
  }
  S(e, G.prevOut[0]);
  S(f, G.prevOut[1]);
  S(g, G.prevOut[2]);
  if (c.ampMod[0] != kNoSource) e = e * Depth(L(G.ampModAmount[0]), source(c.ampMod[0], G.ampModValue[0]));
  if (c.ampMod[1] != kNoSource) f = f * Depth(L(G.ampModAmount[1]), source(c.ampMod[1], G.ampModValue[1]));
  if (c.ampMod[2] != kNoSource) g = g * Depth(L(G.ampModAmount[2]), source(c.ampMod[2], G.ampModValue[2]));

  // The seed as a signed 32-bit value, then this lane's next draw.
  // In vector lanes, not lane by lane: the next load would wait for eight narrow stores.
  const hn::Rebind<uint32_t, D> du32;
  const auto seed = hn::LoadU(du32, reinterpret_cast<const uint32_t*>(G.seed));
  const VD raw = hn::PromoteTo(d, hn::BitCast(DI32(), seed));
  const VD noise = raw * C(ParkMiller::kScale) * L(G.mix[3]);
  hn::StoreU(seed * hn::Set(du32, stride), du32, reinterpret_cast<uint32_t*>(G.seed));

  VD Lx, Rx;
  if (c.xMode) {
    const VD sel = L(G.xSel);
    const VD x = hn::IfThenElse(sel == C(2.0), g, hn::IfThenElse(sel == C(1.0), f, e));
    Lx = x * L(G.xMix) * L(G.xPanL);
    Rx = x * L(G.xMix) * L(G.xPanR);
  } else {
    Lx = e * L(G.mix[0]) * L(G.panL[0]) + f * L(G.mix[1]) * L(G.panL[1]) +
         g * L(G.mix[2]) * L(G.panL[2]);
    Rx = e * L(G.mix[0]) * L(G.panR[0]) + f * L(G.mix[1]) * L(G.panR[1]) +
         g * L(G.mix[2]) * L(G.panR[2]);
  }
  S(Lx + L(G.panL[3]) * noise, G.in[0]);
  S(Rx + noise * L(G.panR[3]), G.in[1]);

  VD t = L(G.egIntensity) * L(G.egValue[0]) + L(G.keyFollow);
  if (c.cutMod != kNoSource) t = t + L(G.cutModAmount) * source(c.cutMod, G.cutModValue);
  const VD offset = ToIntD(t);

  // Cutoff glide, one pitch unit per sample.
  const VD cur = L(G.cutCurrent), target = L(G.cutTarget), step = L(G.cutStep);
  VD moved = cur + step;
  const MD past = hn::Or(hn::And(step < C(0.0), moved < target),
                         hn::And(step >= C(0.0), moved > target));
  moved = hn::IfThenElse(past, target, moved);
  const VD cutoff = hn::IfThenElse(Ne(cur, target), moved, cur);
  S(cutoff, G.cutCurrent);
  Coefficients(G, hn::Min(hn::Max(cutoff + offset, C(0.0)), C(DCF::kMaxPitch)));
}

// A sample of a group's filter and amplifier on one channel, into G.out[ch].
HWY_INLINE void StepFilter(Group& G, int ch) {
  const VD gain = L(G.egValue[1]) * L(G.amp);
  const VD y = Ladder(G, ch, L(G.in[ch]), L(G.off));
  // Left (spread * gain) * out, right gain * spread * out, as the scalar voice multiplies.
  S(ch == 0 ? L(G.spread[0]) * gain * y : gain * L(G.spread[1]) * y, G.out[ch]);
}

// Several groups, sample by sample and phase by phase across the groups: each filter is a long
// chain of dependent operations, so the chains of several groups side by side keep the processor
// busy. Each sample's sums take the groups (and their lanes) in voice order.
constexpr int kInterleave = 4;
void RenderGroups(Group* groups, int count, double* left, double* right, int frames,
                  uint32_t stride) {
  for (int j = 0; j < frames; ++j) {
    for (int g = 0; g < count; ++g) StepSources(groups[g], stride);
    for (int g = 0; g < count; ++g) StepFilter(groups[g], 0);
    for (int g = 0; g < count; ++g)
      if (!groups[g].sharedLadder) StepFilter(groups[g], 1);
    double sl = left[j], sr = right[j];
    for (int g = 0; g < count; ++g) {
      Group& G = groups[g];
      S(hn::Neg(L(G.off)), G.off);
      // Shared: the same products in another order, (spread * gain) * out either way.
      const double* outRight = G.sharedLadder ? G.out[0] : G.out[1];
      for (int l = 0; l < G.lanes; ++l) {
        sl += G.out[0][l];
        sr += outRight[l];
      }
    }
    left[j] = sl;
    right[j] = sr;
  }
}

bool RenderAll(Voice* const* voices, int count, double* left, double* right, int frames,
               ParkMiller* noise) {
  const int N = static_cast<int>(hn::Lanes(D()));
  Group groups[kInterleave];
  Config cfg[VoiceRenderer::kMaxVoices];  // each voice's, taken once
  for (int i = 0; i < count; ++i)
    if (!VoiceLaneAccess::config(*voices[i], cfg[i])) return false;

  const uint32_t start =
      noise->take(noisePower(static_cast<uint64_t>(count) * static_cast<uint64_t>(frames)));
  const uint32_t stride = noisePower(static_cast<uint64_t>(count));
  uint32_t draw = start * ParkMiller::kMultiplier;  // the first voice's first draw
  int filled = 0;   // groups packed and waiting to render
  int first[kInterleave] = {};  // their first voice
  auto flush = [&] {
    if (filled == 0) return;
    RenderGroups(groups, filled, left, right, frames, stride);
    for (int g = 0; g < filled; ++g)
      for (int l = 0; l < groups[g].lanes; ++l)
        VoiceLaneAccess::unpack(groups[g], l, *voices[first[g] + l]);
    filled = 0;
  };
  for (int i = 0; i < count;) {
    Group& G = groups[filled];
    G.cfg = cfg[i];
    int lanes = 1;
    while (i + lanes < count && lanes < N && cfg[i + lanes] == G.cfg) ++lanes;
    if (lanes == 1 || N < 4) {
      // A voice alone fills one lane of many, and two lanes (SSE) do not pay for the lanes'
      // overhead: the scalar voice is cheaper, given its draws. The groups before it add their sums
      // first.
      flush();
      Voice& v = *voices[i];
      v.processRun(left, right, frames, draw, stride, kVoiceIsa);
      draw *= ParkMiller::kMultiplier;
      ++i;
      continue;
    }
    G.lanes = lanes;
    G.fm0 = false;
    for (int n = 0; n < 3; ++n) {
      const MipMap* m = G.cfg.mip[n];
      G.view[n] = m ? m->view() : MipMap::View{};
      G.tableId[n] = m ? m->getTableId() : -1;
    }
    for (int l = 0; l < N; ++l) {
      Voice* v = voices[i + (l < lanes ? l : 0)];
      G.voice[l] = v;
      VoiceLaneAccess::pack(G, l, *v);
      G.seed[l] = static_cast<int32_t>(l < lanes ? draw : 0u);
      if (l < lanes) draw *= ParkMiller::kMultiplier;
    }
    G.sharedLadder = VoiceLaneAccess::channelsAlike(G, N);
    for (int n = 0; n < 3; ++n) G.pairs[n] = VoiceLaneAccess::pairsServe(G, n, N);
    first[filled++] = i;
    i += lanes;
    if (filled == kInterleave) flush();
  }
  flush();
  return true;
}

int LaneCount() { return static_cast<int>(hn::Lanes(D())); }
isa::Set ScalarSet() { return kVoiceIsa; }

}  // namespace HWY_NAMESPACE
}  // namespace voicelanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

// Our own dispatch over the per-target functions above: the processor's features come from the
// compiler's run-time support (libgcc), so the module needs no Highway library at run time.
namespace voicelanes {
namespace {
struct Entry {
  VoiceRenderer::Target target;
  bool (*render)(Voice* const*, int, double*, double*, int, ParkMiller*);
  int (*width)();
  isa::Set (*scalarSet)();
  bool (*supported)();
};

#define VELKARIS_LANES_ENTRY(NS, BITS, NAME, TEST) \
  Entry{{BITS, NAME}, &NS::RenderAll, &NS::LaneCount, &NS::ScalarSet, +[]() -> bool { return TEST; }}

// Best first. The last runs on every x86-64 processor.
const Entry kEntries[] = {
#if HWY_TARGETS & HWY_AVX3_DL
    VELKARIS_LANES_ENTRY(N_AVX3_DL, HWY_AVX3_DL, "AVX-512 (Ice Lake)",
                         isa::hasAvx512() && __builtin_cpu_supports("avx512vnni") &&
                             __builtin_cpu_supports("avx512vbmi") &&
                             __builtin_cpu_supports("avx512vbmi2") &&
                             __builtin_cpu_supports("avx512vpopcntdq") &&
                             __builtin_cpu_supports("avx512bitalg") &&
                             __builtin_cpu_supports("vaes") &&
                             __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("gfni")),
#endif
#if HWY_TARGETS & HWY_AVX3
    VELKARIS_LANES_ENTRY(N_AVX3, HWY_AVX3, "AVX-512", isa::hasAvx512()),
#endif
#if HWY_TARGETS & HWY_AVX2
    VELKARIS_LANES_ENTRY(N_AVX2, HWY_AVX2, "AVX2", isa::hasAvx2()),
#endif
#if HWY_TARGETS & HWY_SSE4
    VELKARIS_LANES_ENTRY(N_SSE4, HWY_SSE4, "SSE4",
                         __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                             __builtin_cpu_supports("aes")),
#endif
#if HWY_TARGETS & HWY_SSSE3
    VELKARIS_LANES_ENTRY(N_SSSE3, HWY_SSSE3, "SSSE3", __builtin_cpu_supports("ssse3")),
#endif
#if HWY_TARGETS & HWY_EMU128
    // SSE2 code, two lanes where the compiler can emulate 128-bit vectors.
    VELKARIS_LANES_ENTRY(N_EMU128, HWY_EMU128, "SSE2 (two lanes)", true),
#endif
#if HWY_TARGETS & HWY_SCALAR
    VELKARIS_LANES_ENTRY(N_SCALAR, HWY_SCALAR, "SSE2 (one lane)", true),
#endif
};
#undef VELKARIS_LANES_ENTRY
constexpr int kEntryCount = static_cast<int>(std::size(kEntries));

// The entries this processor runs (best first), taken once.
struct Available {
  const Entry* e[kEntryCount];
  VoiceRenderer::Target targets[kEntryCount];
  int count = 0;
};
const Available& available() {
  static const Available a = [] {
    Available r;
    __builtin_cpu_init();
    for (const Entry& e : kEntries)
      if (e.supported()) {
        r.targets[r.count] = e.target;
        r.e[r.count++] = &e;
      }
    return r;
  }();
  return a;
}

// The entry in use: the best unless a test or benchmark forced another.
std::atomic<const Entry*> chosen{nullptr};
const Entry& current() {
  const Entry* e = chosen.load(std::memory_order_relaxed);
  return e ? *e : *available().e[0];
}
}  // namespace

bool render(Voice* const* voices, int count, double* left, double* right, int frames,
            ParkMiller* noise) {
  return current().render(voices, count, left, right, frames, noise);
}
}  // namespace voicelanes

const VoiceRenderer::Target* VoiceRenderer::laneTargets(int* n) {
  *n = voicelanes::available().count;
  return voicelanes::available().targets;
}

void VoiceRenderer::prepareDispatch() {
  if (!voicelanes::chosen.load(std::memory_order_relaxed)) forceLaneTarget(0);
}

void VoiceRenderer::forceLaneTarget(int64_t bits) {
  const voicelanes::Available& a = voicelanes::available();
  const voicelanes::Entry* pick = a.e[0];
  for (int i = 0; i < a.count; ++i)
    if (bits != 0 && (a.e[i]->target.bits & bits)) {
      pick = a.e[i];
      break;
    }
  voicelanes::chosen.store(pick, std::memory_order_relaxed);
}

int VoiceRenderer::laneWidth() { return voicelanes::current().width(); }

isa::Set VoiceRenderer::laneInstructionSet() { return voicelanes::current().scalarSet(); }

const char* VoiceRenderer::laneTargetName() { return voicelanes::current().target.name; }
#endif  // HWY_ONCE
