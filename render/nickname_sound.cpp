// The sound of the motion slot, synthesised once as an in-memory WAV file so
// the launcher ships no sound file. It follows the motion: a rising, wobbling
// tone while the screen swells (0-1400 ms), a falling sweep while it snaps
// back (1400-1520 ms), a thump (1520-1620 ms) and a decaying bell-like chord
// while it settles (1620-2220 ms).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render/nickname_effect.h"

namespace lc {
namespace {

constexpr double tau = 2 * std::numbers::pi;
constexpr double sampleRate = 44100;

constexpr std::size_t risingSamples = 61740;                                                      // 1.4 s
constexpr std::size_t sweepSamples = 5292;                                                        // 0.12 s
constexpr std::size_t thumpSamples = 4410;                                                        // 0.1 s
constexpr std::size_t chordSamples = 26460;                                                       // 0.6 s
constexpr std::size_t totalSamples = risingSamples + sweepSamples + thumpSamples + chordSamples;  // 2.22 s
constexpr std::size_t headerBytes = 44;
constexpr std::size_t waveBytes = headerBytes + 2 * totalSamples;

constexpr double chordHz[] = {880, 1240, 1810, 2470, 3180};
constexpr double chordGain[] = {1, 0.7, 0.5, 0.35, 0.25};

void putU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putTag(std::vector<std::uint8_t>& out, std::size_t at, const char (&tag)[5])
{
    std::memcpy(out.data() + at, tag, 4);
}

// Mono 16-bit PCM at 44100 Hz.
void writeHeader(std::vector<std::uint8_t>& out)
{
    putTag(out, 0, "RIFF");
    putU32(out, 4, static_cast<std::uint32_t>(waveBytes - 8));
    putTag(out, 8, "WAVE");
    putTag(out, 12, "fmt ");
    putU32(out, 16, 16);
    putU16(out, 20, 1);
    putU16(out, 22, 1);
    putU32(out, 24, 44100);
    putU32(out, 28, 88200);
    putU16(out, 32, 2);
    putU16(out, 34, 16);
    putTag(out, 36, "data");
    putU32(out, 40, static_cast<std::uint32_t>(2 * totalSamples));
}

}  // namespace

void NicknameEffect::synthesizeSound()
{
    // Built aside and moved in at the end: when memory runs out the bytes stay
    // empty and the next trigger tries again.
    std::vector<double> samples(totalSamples, 0.0);
    std::size_t at = 0;

    // Rising tone: pitch 32 -> 105 Hz, vibrato 4 -> 13 Hz, loudness 0.35 -> 0.9.
    double vibrato = 0, p1 = 0, p2 = 0, p3 = 0;
    for (std::size_t i = 0; i < risingSamples; ++i) {
        const double a = static_cast<double>(i) / risingSamples;
        vibrato += (9 * a + 4) * tau / sampleRate;
        const double f = std::pow(a, 1.2) * 73 + 32;
        const double omega = f * (1 + 0.06 * std::sin(vibrato)) * tau;
        p1 += omega / sampleRate;
        p2 += 2 * omega / sampleRate;
        p3 += 3 * omega / sampleRate;
        const double noise = 2 * random01() - 1;
        const double sawtooth = std::fmod(p1, tau) / std::numbers::pi - 1;
        samples[at++] =
            (0.3 * std::sin(p2) + 0.55 * std::sin(p1) + 0.15 * std::sin(p3) + 0.2 * sawtooth + noise * 0.18 * 0.25) *
            (0.55 * a + 0.35);
    }

    // Sweep 1700 Hz down towards 650 Hz: a softly clipped, nearly square wave.
    double q = 0;
    for (std::size_t j = 0; j < sweepSamples; ++j) {
        const double a = static_cast<double>(j) / sweepSamples;
        const double envelope = a < 0.1 ? a / 0.1 : 1 - (a - 0.1) * 0.4;
        q += (1700 - 1050 * a) * tau / sampleRate;
        const double noise = 2 * random01() - 1;
        samples[at++] = (0.5 * std::tanh(4 * std::sin(q)) + noise * 0.3 * 0.3) * envelope;
    }

    // Thump: a 650 Hz tone in noise with a 1.2 ms attack.
    for (std::size_t k = 0; k < thumpSamples; ++k) {
        const double a = static_cast<double>(k) / thumpSamples;
        const double envelope = a < 0.012 ? a / 0.012 : std::exp(-7 * a);
        const double noise = 2 * random01() - 1;
        samples[at++] = (0.4 * std::sin(408.4070449666731 * a) + noise * 0.6) * envelope * 1.5;
    }

    // Bell-like chord, no noise.
    double phases[5] = {};
    for (std::size_t l = 0; l < chordSamples; ++l) {
        double sum = 0;
        for (std::size_t h = 0; h < 5; ++h) {
            phases[h] += tau * chordHz[h] / sampleRate;
            sum += chordGain[h] * std::sin(phases[h]);
        }
        samples[at++] = sum * std::exp(-3.5 * static_cast<double>(l) / chordSamples) * 0.18;
    }

    double peak = 0.0001;
    for (double s : samples) peak = std::max(peak, std::abs(s));

    std::vector<std::uint8_t> wave(waveBytes, 0);
    writeHeader(wave);
    // The loudest sample reaches 0.2 of full scale.
    for (std::size_t i = 0; i < totalSamples; ++i) {
        const double v = std::clamp(samples[i] * 0.2 / peak, -1.0, 1.0);
        const auto pcm = static_cast<std::int16_t>(std::round(v * 32767));
        putU16(wave, headerBytes + 2 * i, static_cast<std::uint16_t>(pcm));
    }
    sound_ = std::move(wave);
}

}  // namespace lc
