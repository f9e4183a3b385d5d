// Arbitrary bytes into the terminal input parser, one read per byte, each read some 0-63 ms
// after the last (taken from the byte, so that some gaps pass the Alt timeout). After a
// long silence nothing may be pending any more: nothing waits unbounded.
#include "platform/pc/terminal_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pc::InputParser parser;
    pc::Ms now { 0 };
    for (size_t i = 0; i < size; now += pc::Ms(data[i++] & 0x3F))
        parser.Feed(std::string_view(reinterpret_cast<const char*>(data + i), 1), now);
    parser.Flush(now + pc::Ms(2000));
    if (parser.Deadline() || parser.TakeKeys().size() > size + 1
        || parser.TakeMouse().size() > size)
        std::abort();
    parser.TakeReleases();
    return 0;
}
