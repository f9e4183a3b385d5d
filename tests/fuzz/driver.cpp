// Runs a fuzz target on a fixed series of generated inputs, so that an ordinary test run
// exercises it: random bytes, and random runs of the bytes that parsers care about most.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::mt19937 random(12345);
    static const uint8_t interesting[] = { 0x1B, '[', ';', '?', '<', 'O', 'M', 'm', 'u', '~', '0',
        '1', '9', '\r', '\n', '=', '[', ']', 0x1A, 0xFF, 0x00, 0x7F, 0x80, 0xC3, 0xA4 };
    std::vector<uint8_t> input;
    for (int run = 0; run < runs; ++run) {
        input.resize(random() % 600);
        bool biased = run % 2 == 0;
        for (auto& b : input)
            b = biased && random() % 4 != 0 ? interesting[random() % sizeof interesting]
                                            : static_cast<uint8_t>(random());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    return 0;
}
