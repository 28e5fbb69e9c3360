#include "game/synth.h"

#include <algorithm>
#include <cmath>

namespace fr::sdl {

namespace {

constexpr double kTau = 6.28318530717958647692;
// Every sound is brought to this RMS (about -16 dBFS) and kept below this peak (-1 dBFS).
constexpr double kTargetRms = 0.158;
constexpr double kPeakLimit = 0.85;
// No partial above this: far below the Nyquist frequency of any rate a device gives, and above
// what these small tunes need.
constexpr double kTopPartial = 12000;

enum class Tone { bell, reed, flute };

struct Note {
  double start, length;  // seconds
  double freq;
  double gain;
  Tone tone;
  double attack = 0.006, release = 0.04;  // seconds
};

// The partials of a tone: amplitude of harmonic n (1-based). Each waveform is a sum of sines, so
// it holds no energy above its highest partial: nothing folds back from above the Nyquist rate.
double partial(Tone t, int n) {
  switch (t) {
    case Tone::reed:  // a soft square: odd harmonics falling faster than a square's 1/n
      return n % 2 ? 1.0 / (n * n * 0.6 + 0.4) : 0;
    case Tone::flute:  // a triangle's odd harmonics, 1/n^2
      return n % 2 ? 1.0 / (n * n) : 0;
    default:  // a bell-ish tone: the fundamental, a soft octave, a faint twelfth
      return n == 1 ? 1 : n == 2 ? 0.25 : n == 3 ? 0.1 : 0;
  }
}

void add_note(std::vector<double>& out, const Note& nt, int rate) {
  const long a = std::lround(nt.start * rate);
  const long len = std::lround(nt.length * rate);
  const long n_total = static_cast<long>(out.size());
  const double nyquist = rate / 2.0;
  const int partials =
      std::max(1, static_cast<int>(std::min(kTopPartial, nyquist * 0.9) / nt.freq));
  const double decay_rate = nt.tone == Tone::reed ? 5.0 : 4.0;
  for (long i = 0; i < len && a + i < n_total; ++i) {
    const double t = static_cast<double>(i) / rate;
    // attack and release as raised cosines: no click at either end
    const double at = std::min(1.0, t / nt.attack);
    const double rt = std::min(1.0, static_cast<double>(len - i) / (nt.release * rate));
    const double env = (0.5 - 0.5 * std::cos(3.14159265358979 * at)) *
                       (0.5 - 0.5 * std::cos(3.14159265358979 * rt)) * std::exp(-t * decay_rate);
    double v = 0;
    for (int k = 1; k <= partials; ++k) {
      const double g = partial(nt.tone, k);
      if (g != 0) v += g * std::sin(kTau * nt.freq * k * t);
    }
    out[static_cast<std::size_t>(a + i)] += nt.gain * env * v;
  }
}

// A gentle two-tone siren over the whole sound: a flute-like tone gliding between 660 and 880 Hz
// twice a second, its partials summed by phase so that the glide never aliases.
void write_siren(std::vector<double>& mono, int rate, double dur) {
  const long n = static_cast<long>(mono.size());
  double phase = 0;
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = 770 + 110 * std::tanh(3 * std::sin(kTau * 2 * t));
    phase += kTau * f / rate;
    double v = 0;
    for (int k = 1; k * f < std::min(kTopPartial, rate * 0.45); k += 2)
      v += std::sin(k * phase) / (k * k);
    const double edge = std::min({1.0, t / 0.02, (dur - t) / 0.05});
    mono[static_cast<std::size_t>(i)] = 0.4 * v * std::max(0.0, edge);
  }
}

}  // namespace

std::vector<std::int16_t> synthesize(std::string_view name, int frames, int fps, int rate) {
  const long n = std::lround(static_cast<double>(frames) * rate / fps);
  const double dur = static_cast<double>(n) / rate;
  std::vector<double> mono(static_cast<std::size_t>(n), 0.0);
  std::vector<Note> notes;
  bool siren = false;
  if (name == "b1")  // the ticks of the running light: short, soft, a third apart
    notes = {{0, dur, 1568, 0.5, Tone::flute, 0.002, 0.03}};
  else if (name == "b2")
    notes = {{0, dur, 1319, 0.5, Tone::flute, 0.002, 0.03}};
  else if (name == "b3")
    notes = {{0, dur, 1047, 0.5, Tone::flute, 0.002, 0.03}};
  else if (name == "bip1")  // a bet
    notes = {{0, dur, 1760, 0.4, Tone::bell, 0.002, 0.03}};
  else if (name == "bip2")  // the bonus stop: a bright rising arpeggio
    notes = {{0, 0.22, 784, 0.4, Tone::bell},
             {0.2, 0.22, 988, 0.4, Tone::bell},
             {0.4, 0.4, 1319, 0.45, Tone::bell}};
  else if (name == "bip3")  // the big stop: a two-tone chime
    notes = {{0, 0.45, 1175, 0.45, Tone::bell}, {0.35, 0.45, 1568, 0.45, Tone::bell}};
  else if (name == "bip4")  // a decoy lamp: a low double knock
    notes = {{0, dur, 440, 0.4, Tone::reed, 0.004, 0.05},
             {0.08, dur - 0.08, 330, 0.3, Tone::reed, 0.004, 0.05}};
  else if (name == "bip5")  // the show is over: a falling cadence
    notes = {{0, 0.32, 1047, 0.4, Tone::bell},
             {0.3, 0.32, 784, 0.4, Tone::bell},
             {0.6, 0.4, 523, 0.45, Tone::bell}};
  else if (name == "win1")  // fanfare: a rising major arpeggio to a held chord
    notes = {{0, 0.2, 523, 0.35, Tone::reed},
             {0.18, 0.2, 659, 0.35, Tone::reed},
             {0.36, 0.2, 784, 0.35, Tone::reed},
             {0.54, 0.94, 1047, 0.35, Tone::reed, 0.01, 0.2},
             {0.54, 0.94, 659, 0.25, Tone::bell, 0.01, 0.2},
             {0.54, 0.94, 784, 0.2, Tone::bell, 0.01, 0.2},
             {0.54, 0.94, 523, 0.2, Tone::flute, 0.01, 0.2}};
  else if (name == "coin")  // a coin taken: two quick high bell strokes
    notes = {{0, 0.07, 1976, 0.4, Tone::bell, 0.001, 0.03},
             {0.06, dur - 0.06, 2637, 0.4, Tone::bell, 0.001, 0.05}};
  else if (name == "canhsat")
    siren = true;
  else
    notes = {{0, dur, 880, 0.4, Tone::bell}};

  for (const Note& nt : notes) add_note(mono, nt, rate);
  if (siren) write_siren(mono, rate, dur);
  // Fade the last milliseconds so that no sound ends in a click.
  const long fade = std::min<long>(n, rate / 200);
  for (long i = 0; i < fade; ++i)
    mono[static_cast<std::size_t>(n - 1 - i)] *= static_cast<double>(i) / fade;

  // Loudness: every sound at the same RMS, then limited so that no peak reaches -1 dBFS.
  double sum = 0, peak = 0;
  for (double v : mono) {
    sum += v * v;
    peak = std::max(peak, std::fabs(v));
  }
  const double rms = n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0;
  double gain = rms > 0 ? kTargetRms / rms : 0;
  if (peak * gain > kPeakLimit) gain = kPeakLimit / peak;

  std::vector<std::int16_t> out(static_cast<std::size_t>(n) * 2);
  for (long i = 0; i < n; ++i) {
    const double v = std::clamp(mono[static_cast<std::size_t>(i)] * gain, -1.0, 1.0);
    const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
    out[static_cast<std::size_t>(2 * i)] = s;
    out[static_cast<std::size_t>(2 * i + 1)] = s;
  }
  return out;
}

}  // namespace fr::sdl
