#pragma once
// Wave files for the sound tests: the canonical 44-byte header of 8-bit mono PCM, then the
// data. The length the header claims may differ from the data, for truncated files.

#include <cstdint>
#include <string>

namespace test_files {

inline void PutLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i));
}

inline std::string Wave(uint32_t rate, const std::string& data, uint32_t claimed_length)
{
    std::string f = "RIFF";
    PutLe(f, 36 + claimed_length, 4);
    f += "WAVEfmt ";
    PutLe(f, 16, 4);
    PutLe(f, 1, 2); // PCM
    PutLe(f, 1, 2); // mono
    PutLe(f, rate, 4);
    PutLe(f, rate, 4); // bytes per second
    PutLe(f, 1, 2); // bytes per sample
    PutLe(f, 8, 2); // bits
    f += "data";
    PutLe(f, claimed_length, 4);
    return f + data;
}

inline std::string Wave(uint32_t rate, const std::string& data)
{
    return Wave(rate, data, static_cast<uint32_t>(data.size()));
}

} // namespace test_files
