// make-demo-cd: writes the demo disc the image drive finds out of the box: DEMO.CUE with
// DEMO.BIN, three tracks of chords of our own making (raw CD audio: 16-bit stereo at
// 44.1 kHz), the second with a gap before it, as an audio CD has.
//
//   make-demo-cd DIRECTORY

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr double Pi = 3.14159265358979323846;

// A chord that swells in and fades out; the gap is silence.
void AppendChord(std::vector<uint8_t>& out, std::vector<double> frequencies, double seconds)
{
    const int samples = static_cast<int>(seconds * Rate);
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / Rate;
        const double envelope = std::min({ 1.0, t / 0.3, (seconds - t) / 0.5 });
        double value = 0;
        for (double f : frequencies)
            value += std::sin(2 * Pi * f * t);
        value *= 6000.0 / static_cast<double>(frequencies.size()) * std::max(envelope, 0.0);
        for (int channel = 0; channel < 2; ++channel) {
            const double pan = channel == 0 ? 1.0 - 0.3 * std::sin(t) : 1.0 + 0.3 * std::sin(t);
            const auto sample = static_cast<int16_t>(value * pan);
            out.push_back(static_cast<uint8_t>(sample & 0xFF));
            out.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: make-demo-cd VERZEICHNIS\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    std::vector<uint8_t> bin;
    AppendChord(bin, { 261.63, 329.63, 392.00 }, 6); // C major, 00:00 to 00:06
    AppendChord(bin, {}, 1); // the gap before track 2, 00:06
    AppendChord(bin, { 220.00, 261.63, 329.63 }, 5); // A minor, from 00:07
    AppendChord(bin, { 196.00, 246.94, 293.66, 349.23 }, 7); // G seventh, from 00:12
    std::ofstream(dir + "DEMO.BIN", std::ios::binary).write(reinterpret_cast<const char*>(bin.data()),
        static_cast<std::streamsize>(bin.size()));
    std::ofstream(dir + "DEMO.CUE", std::ios::binary) << "REM Demo-CD von KARU: drei Akkorde\r\n"
                                                         "TITLE \"KARU Demo\"\r\n"
                                                         "FILE \"DEMO.BIN\" BINARY\r\n"
                                                         "  TRACK 01 AUDIO\r\n"
                                                         "    INDEX 01 00:00:00\r\n"
                                                         "  TRACK 02 AUDIO\r\n"
                                                         "    INDEX 00 00:06:00\r\n"
                                                         "    INDEX 01 00:07:00\r\n"
                                                         "  TRACK 03 AUDIO\r\n"
                                                         "    INDEX 01 00:12:00\r\n";
    return 0;
}
