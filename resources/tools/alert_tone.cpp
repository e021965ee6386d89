// lark-alert-tone: writes the app's alert sound, two short bell-like chimes rising a fifth, as
// a 16-bit mono PCM WAV file. The sound is computed, so it is the same on every build.
//
//   lark-alert-tone OUT.wav
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kLength = 0.6;  // seconds

struct Chime {
    double start;  // seconds
    double frequency;
    double gain;
};

// A5 then E6; partials at 2x and 3x give the chime its brightness.
constexpr std::array kChimes{Chime{0.0, 880.0, 0.9}, Chime{0.16, 1318.51, 1.0}};
constexpr std::array kPartials{std::pair{1.0, 1.0}, std::pair{2.0, 0.28}, std::pair{3.0, 0.09}};

double chimeAt(const Chime& c, double t) {
    const double local = t - c.start;
    if (local < 0) return 0;
    // A 6 ms attack avoids a click; the exponential decay sounds like a struck bell.
    const double attack = std::min(1.0, local / 0.006);
    const double decay = std::exp(-local * 7.5);
    double sum = 0;
    for (const auto& [ratio, weight] : kPartials) {
        // Higher partials fade faster, as they do on a real bell.
        sum += weight * std::exp(-local * 4.0 * (ratio - 1)) *
               std::sin(2 * std::numbers::pi * c.frequency * ratio * local);
    }
    return c.gain * attack * decay * sum;
}

std::vector<int16_t> synthesise() {
    const int count = int(kRate * kLength);
    std::vector<double> mix(count);
    double peak = 0;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / kRate;
        for (const Chime& c : kChimes) mix[i] += chimeAt(c, t);
        // The last 40 ms fade to silence so the sound ends without a click.
        const double tail = (count - i) / (0.04 * kRate);
        if (tail < 1) mix[i] *= tail;
        peak = std::max(peak, std::abs(mix[i]));
    }
    // Normalised to -3 dBFS: loud and clear, never clipped.
    const double scale = 0.707 * 32767 / peak;
    std::vector<int16_t> samples(count);
    for (int i = 0; i < count; ++i) samples[i] = int16_t(std::lround(mix[i] * scale));
    return samples;
}

void put32(std::ofstream& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}

void put16(std::ofstream& out, uint16_t v) {
    const char b[2] = {char(v), char(v >> 8)};
    out.write(b, 2);
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);         // fmt chunk size
    put16(out, 1);          // PCM
    put16(out, 1);          // mono
    put32(out, kRate);      // sample rate
    put32(out, kRate * 2);  // byte rate
    put16(out, 2);          // block align
    put16(out, 16);         // bits per sample
    out.write("data", 4);
    put32(out, dataBytes);
    for (int16_t s : samples) put16(out, uint16_t(s));
    return bool(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lark-alert-tone OUT.wav\n");
        return 2;
    }
    if (!writeWav(argv[1], synthesise())) {
        std::fprintf(stderr, "lark-alert-tone: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
