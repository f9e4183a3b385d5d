// make-tones: the sound samples shipped with the file manager, generated here so that every
// sound is our own: short tones with soft edges, 8-bit unsigned mono.
//
//   make-tones DIRECTORY
//
// writes COPYREQ.WAV and COPYALL.WAV (wave files at 22 050 Hz), DELREQ.VOC and DELALL.VOC
// (voice files at 11 111 Hz, time constant 166).

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Note {
    double Hz;
    double Seconds;
};

std::vector<uint8_t> Tones(uint32_t rate, const std::vector<Note>& notes)
{
    std::vector<uint8_t> data;
    for (const Note& n : notes) {
        const size_t count = static_cast<size_t>(n.Seconds * rate);
        const size_t edge = rate / 200; // 5 ms fade in and out: no clicks
        for (size_t i = 0; i < count; ++i) {
            double gain = 0.6;
            if (i < edge)
                gain *= double(i) / edge;
            if (count - i < edge)
                gain *= double(count - i) / edge;
            const double v = n.Hz > 0 ? std::sin(2 * M_PI * n.Hz * double(i) / rate) * gain : 0;
            data.push_back(static_cast<uint8_t>(std::lround(128 + 127 * v)));
        }
    }
    return data;
}

void PutLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i));
}

std::string Wave(uint32_t rate, const std::vector<uint8_t>& data)
{
    std::string f = "RIFF";
    PutLe(f, 36 + static_cast<uint32_t>(data.size()), 4);
    f += "WAVEfmt ";
    PutLe(f, 16, 4);
    PutLe(f, 1, 2); // PCM
    PutLe(f, 1, 2); // mono
    PutLe(f, rate, 4);
    PutLe(f, rate, 4);
    PutLe(f, 1, 2);
    PutLe(f, 8, 2);
    f += "data";
    PutLe(f, static_cast<uint32_t>(data.size()), 4);
    f.append(data.begin(), data.end());
    return f;
}

// A voice file: the 26-byte header, one sound data block (type 1: time constant, pack byte
// 0 for 8-bit PCM, the data), the end block.
std::string Voice(uint8_t time_constant, const std::vector<uint8_t>& data)
{
    std::string f = "Creative Voice File\x1A";
    PutLe(f, 26, 2); // offset of the first block
    PutLe(f, 0x010A, 2); // version 1.10
    PutLe(f, 0x1129, 2); // the check word: ~version + 1234h
    f += '\x01';
    PutLe(f, static_cast<uint32_t>(data.size()) + 2, 3);
    f += static_cast<char>(time_constant);
    f += '\0';
    f.append(data.begin(), data.end());
    f += '\0';
    return f;
}

bool Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return out.good();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make-tones DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    constexpr uint32_t wave_rate = 22050;
    constexpr uint8_t voice_constant = 166; // 1 000 000 / (256 - 166) = 11 111 Hz
    constexpr uint32_t voice_rate = 1000000 / (256 - voice_constant);
    const bool ok
        // A question: two rising notes.
        = Write(dir / "COPYREQ.WAV",
              Wave(wave_rate, Tones(wave_rate, { { 660, 0.09 }, { 0, 0.03 }, { 880, 0.12 } })))
        // Everything at once: three quick rising notes.
        && Write(dir / "COPYALL.WAV",
            Wave(wave_rate, Tones(wave_rate, { { 660, 0.06 }, { 880, 0.06 }, { 1100, 0.1 } })))
        // Delete: two falling notes.
        && Write(dir / "DELREQ.VOC",
            Voice(voice_constant, Tones(voice_rate, { { 587, 0.1 }, { 0, 0.03 }, { 440, 0.14 } })))
        && Write(dir / "DELALL.VOC",
            Voice(voice_constant,
                Tones(voice_rate, { { 587, 0.06 }, { 440, 0.06 }, { 330, 0.12 } })));
    if (!ok) {
        std::cerr << "make-tones: cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}
