#include "samplegen/pitch.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace earwise::samplegen {
namespace {

// In-place radix-2 FFT on split real and imaginary parts, with one twiddle
// table; plain doubles keep the inner loop in registers.
void fftInPlace(std::vector<double>& re, std::vector<double>& im) {
  const std::size_t n = re.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  std::vector<double> cosTable(n / 2);
  std::vector<double> sinTable(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    cosTable[k] = std::cos(angle);
    sinTable[k] = std::sin(angle);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t half = len / 2;
    const std::size_t stride = n / len;
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < half; ++k) {
        const double wr = cosTable[k * stride];
        const double wi = sinTable[k * stride];
        const std::size_t p = i + k;
        const std::size_t q = p + half;
        const double vr = re[q] * wr - im[q] * wi;
        const double vi = re[q] * wi + im[q] * wr;
        re[q] = re[p] - vr;
        im[q] = im[p] - vi;
        re[p] += vr;
        im[p] += vi;
      }
    }
  }
}

// Magnitude of the windowed segment's spectrum at any frequency, not just on
// FFT bins; the phasor is renormalised now and then so a long sum stays exact.
double dftMagnitude(const std::vector<double>& segment, double hz, double sampleRate) {
  const double omega = -2.0 * std::numbers::pi * hz / sampleRate;
  const double stepRe = std::cos(omega);
  const double stepIm = std::sin(omega);
  double re = 1.0;
  double im = 0.0;
  double sumRe = 0.0;
  double sumIm = 0.0;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    sumRe += segment[i] * re;
    sumIm += segment[i] * im;
    const double nextRe = re * stepRe - im * stepIm;
    im = re * stepIm + im * stepRe;
    re = nextRe;
    if ((i & 1023U) == 1023U) {
      const double norm = std::hypot(re, im);
      re /= norm;
      im /= norm;
    }
  }
  return std::hypot(sumRe, sumIm);
}

struct Spectrum {
  std::vector<double> magnitude;  // bins 0..n/2
  double binHz = 0.0;

  double at(double hz) const {
    const auto bin = static_cast<std::size_t>(std::lround(hz / binHz));
    return bin < magnitude.size() ? magnitude[bin] : 0.0;
  }
  double meanIn(double lowHz, double highHz) const {
    const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(lowHz / binHz)));
    const auto last = std::min(magnitude.size() - 1, static_cast<std::size_t>(highHz / binHz));
    double sum = 0.0;
    for (std::size_t b = first; b <= last; ++b) sum += magnitude[b];
    return last >= first ? sum / static_cast<double>(last - first + 1) : 0.0;
  }
  // Largest magnitude in [lowHz, highHz]; returns the bin through `where`.
  double maxIn(double lowHz, double highHz, std::size_t* where = nullptr) const {
    const auto first = static_cast<std::size_t>(std::max(1.0, std::ceil(lowHz / binHz)));
    const auto last = std::min(magnitude.size() - 1, static_cast<std::size_t>(highHz / binHz));
    double best = 0.0;
    std::size_t bestBin = first;
    for (std::size_t b = first; b <= last; ++b) {
      if (magnitude[b] > best) {
        best = magnitude[b];
        bestBin = b;
      }
    }
    if (where != nullptr) *where = bestBin;
    return best;
  }
};

}  // namespace

PitchMeasurement measureFirstPartial(std::span<const float> samples, double sampleRate, double expectedHz,
                                     const PitchOptions& options) {
  PitchMeasurement m;
  const auto start = std::min(samples.size(), static_cast<std::size_t>(options.startSeconds * sampleRate));
  const std::size_t length = std::min(options.windowLength, samples.size() - start);
  if (length < 64 || expectedHz <= 0.0) return m;

  // Hann window over the segment with its mean removed, so a DC offset
  // cannot leak into the low bass bins.
  double mean = 0.0;
  for (std::size_t i = 0; i < length; ++i) mean += samples[start + i];
  mean /= static_cast<double>(length);
  std::vector<double> segment(length);
  for (std::size_t i = 0; i < length; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length - 1));
    segment[i] = w * (samples[start + i] - mean);
  }

  // Zero-padded twice over: the coarse peak then lies within half a bin of
  // the true one, and the refinement below only has to search one bin wide.
  std::size_t fftSize = 1;
  while (fftSize < 2 * length) fftSize <<= 1;
  std::vector<double> re(fftSize, 0.0);
  std::vector<double> im(fftSize, 0.0);
  std::copy(segment.begin(), segment.end(), re.begin());
  fftInPlace(re, im);
  Spectrum spectrum;
  spectrum.binHz = sampleRate / static_cast<double>(fftSize);
  spectrum.magnitude.resize(fftSize / 2 + 1);
  for (std::size_t b = 0; b < spectrum.magnitude.size(); ++b) spectrum.magnitude[b] = std::hypot(re[b], im[b]);

  const double ratio = std::pow(2.0, options.searchCents / 1200.0);
  const double lowHz = expectedHz / ratio;
  const double highHz = expectedHz * ratio;
  std::size_t peakBin = 0;
  spectrum.maxIn(lowHz, highHz, &peakBin);
  const double peakHz = static_cast<double>(peakBin) * spectrum.binHz;
  m.peakInBand = peakHz - spectrum.binHz >= lowHz && peakHz + spectrum.binHz <= highHz &&
                 peakBin + 1 < spectrum.magnitude.size() &&
                 spectrum.magnitude[peakBin] >= spectrum.magnitude[peakBin - 1] &&
                 spectrum.magnitude[peakBin] >= spectrum.magnitude[peakBin + 1];

  // Golden-section search for the maximum of the continuous spectrum; the
  // main lobe is unimodal across the bracket.
  const double phi = (std::sqrt(5.0) - 1.0) / 2.0;
  double a = peakHz - spectrum.binHz;
  double b = peakHz + spectrum.binHz;
  double c = b - phi * (b - a);
  double d = a + phi * (b - a);
  double fc = dftMagnitude(segment, c, sampleRate);
  double fd = dftMagnitude(segment, d, sampleRate);
  for (int iteration = 0; iteration < 24; ++iteration) {
    if (fc > fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - phi * (b - a);
      fc = dftMagnitude(segment, c, sampleRate);
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + phi * (b - a);
      fd = dftMagnitude(segment, d, sampleRate);
    }
  }
  m.frequencyHz = (a + b) / 2.0;
  m.cents = centsBetween(m.frequencyHz, expectedHz);

  // Octave evidence. Partials are looked for in bands wide enough for the
  // stretch of a piano's upper partials.
  const double f = m.frequencyHz;
  const double first = std::max(spectrum.maxIn(f * 0.97, f * 1.03), 1e-300);
  double strongest = first;
  for (int k = 2; k <= 8; ++k) strongest = std::max(strongest, spectrum.maxIn(k * f - 0.3 * f, k * f + 0.3 * f));
  m.fundamentalDb = toDb(first / strongest);
  m.prominenceDb =
      toDb(first / std::max(1e-300, (spectrum.meanIn(0.6 * f, 0.8 * f) + spectrum.meanIn(1.2 * f, 1.4 * f)) / 2.0));
  const double below = std::max(spectrum.maxIn(0.45 * f, 0.55 * f), spectrum.maxIn(1.45 * f, 1.55 * f));
  m.subharmonicDb = toDb(std::max(below, 1e-300) / strongest);
  return m;
}

bool inExpectedOctave(const PitchMeasurement& m) {
  // Rendered notes show a first partial no lower than -20 dB, 48 dB clear of
  // its surroundings, with nothing above -34 dB half a partial away; a clip an
  // octave off misses these by 10 dB or more.
  return m.peakInBand && m.fundamentalDb > -30.0 && m.prominenceDb > 30.0 && m.subharmonicDb < -25.0;
}

double centsBetween(double hz, double referenceHz) { return 1200.0 * std::log2(hz / referenceHz); }

double rms(std::span<const float> samples) {
  RmsMeter meter;
  meter.add(samples);
  return meter.value();
}

double peakAbs(std::span<const float> samples) {
  double peak = 0.0;
  for (float s : samples) peak = std::max(peak, static_cast<double>(std::fabs(s)));
  return peak;
}

double toDb(double linear) { return 20.0 * std::log10(std::max(linear, 1e-300)); }

std::size_t firstIndexAbove(std::span<const float> samples, double threshold) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::fabs(samples[i]) > threshold) return i;
  return samples.size();
}

void RmsMeter::add(std::span<const float> samples) {
  for (float s : samples) sumSquares_ += static_cast<double>(s) * s;
  count_ += samples.size();
}

double RmsMeter::value() const { return count_ == 0 ? 0.0 : std::sqrt(sumSquares_ / static_cast<double>(count_)); }

}  // namespace earwise::samplegen
