// The user.DOSATTRIB reader on arbitrary blobs: whatever another program left in the
// attribute, reading it ends without a fault, and what it reads is written back in a form
// that reads the same. Half the inputs get the NDR header of a version from 0 to 6 in front,
// so the records behind it are reached.
#include "platform/dos/dos_attributes.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> blob(data, data + size);
    if (size > 0 && data[0] % 2 == 0) {
        auto version = static_cast<uint8_t>(data[0] / 2 % 7);
        blob[0] = 0;
        const uint8_t header[] = { 0, version, 0, version, 0, 0, 0 };
        blob.insert(blob.begin() + 1, std::begin(header), std::end(header));
    }
    auto info = pc::DecodeDosAttrib(blob);
    if (!info)
        return 0;
    auto again = pc::DecodeDosAttrib(pc::EncodeDosAttrib(*info));
    if (!again || again->Attributes != info->Attributes
        || again->HasCreateTime != info->HasCreateTime || again->CreateTime != info->CreateTime)
        std::abort();
    return 0;
}
