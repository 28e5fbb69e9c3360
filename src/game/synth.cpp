#include "game/synth.h"

#include <algorithm>
#include <cmath>

namespace fr::sdl {

namespace {

constexpr double kTau = 6.28318530717958647692;

struct Note {
  double start, length;  // seconds
  double freq;
  double gain;
  int wave;  // 0 sine, 1 square-ish, 2 triangle
};

double wave(int kind, double phase) {
  const double s = std::sin(phase);
  switch (kind) {
    case 1:
      return std::tanh(3 * s) * 0.8;  // soft square
    case 2:
      return 2 / 3.14159265 * std::asin(s);  // triangle
    default:
      return s + 0.25 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);  // bell-ish
  }
}

}  // namespace

std::vector<std::int16_t> synthesize(std::string_view name, int frames, int fps, int rate) {
  const long n = std::lround(static_cast<double>(frames) * rate / fps);
  const double dur = static_cast<double>(n) / rate;
  std::vector<double> mono(static_cast<std::size_t>(n), 0.0);
  std::vector<Note> notes;
  bool siren = false;
  if (name == "b1")
    notes = {{0, dur, 1568, 0.5, 2}};
  else if (name == "b2")
    notes = {{0, dur, 1319, 0.5, 2}};
  else if (name == "b3")
    notes = {{0, dur, 1047, 0.5, 2}};
  else if (name == "bip1")
    notes = {{0, dur, 2093, 0.35, 1}};
  else if (name == "bip2")  // the bonus stop: a bright rising arpeggio
    notes = {{0, 0.2, 784, 0.4, 0}, {0.2, 0.2, 988, 0.4, 0}, {0.4, 0.4, 1319, 0.45, 0}};
  else if (name == "bip3")  // the big stop: a two-tone chime
    notes = {{0, 0.4, 1175, 0.45, 0}, {0.35, 0.45, 1568, 0.45, 0}};
  else if (name == "bip4")
    notes = {{0, dur, 440, 0.4, 1}, {0.08, dur - 0.08, 330, 0.3, 1}};
  else if (name == "bip5")  // the show is over: a falling cadence
    notes = {{0, 0.3, 1047, 0.4, 0}, {0.3, 0.3, 784, 0.4, 0}, {0.6, 0.4, 523, 0.45, 0}};
  else if (name == "win1")  // fanfare
    notes = {{0, 0.18, 523, 0.35, 1},    {0.18, 0.18, 659, 0.35, 1}, {0.36, 0.18, 784, 0.35, 1},
             {0.54, 0.96, 1047, 0.4, 1}, {0.54, 0.96, 659, 0.25, 0}, {0.54, 0.96, 784, 0.2, 0}};
  else if (name == "canhsat")
    siren = true;
  else
    notes = {{0, dur, 880, 0.4, 0}};

  for (const Note& nt : notes) {
    const long a = std::lround(nt.start * rate);
    const long len = std::lround(nt.length * rate);
    for (long i = 0; i < len && a + i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double attack = std::min(1.0, t / 0.004);
      const double decay = std::exp(-t * (nt.wave == 1 ? 9.0 : 6.0));
      const double release = std::min(1.0, static_cast<double>(len - i) / (0.01 * rate));
      mono[static_cast<std::size_t>(a + i)] +=
          nt.gain * attack * decay * release * wave(nt.wave, kTau * nt.freq * t);
    }
  }
  if (siren) {
    // a two-tone siren sweeping between 650 and 950 Hz, twice a second
    double phase = 0;
    for (long i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double f = 800 + 150 * std::sin(kTau * 2 * t);
      phase += kTau * f / rate;
      mono[static_cast<std::size_t>(i)] = 0.3 * wave(1, phase);
    }
  }
  // Fade the last milliseconds so that no sound ends in a click.
  const long fade = std::min<long>(n, rate / 200);
  for (long i = 0; i < fade; ++i)
    mono[static_cast<std::size_t>(n - 1 - i)] *= static_cast<double>(i) / fade;

  std::vector<std::int16_t> out(static_cast<std::size_t>(n) * 2);
  for (long i = 0; i < n; ++i) {
    const double v = std::clamp(mono[static_cast<std::size_t>(i)], -1.0, 1.0);
    const auto s = static_cast<std::int16_t>(std::lround(v * 26000));
    out[static_cast<std::size_t>(2 * i)] = s;
    out[static_cast<std::size_t>(2 * i + 1)] = s;
  }
  return out;
}

}  // namespace fr::sdl
