/*
 * Converts between code page 437 and UTF-8. The encodings of all 256 codes are computed at compile
 * time into one table that serves single glyphs and whole strings; the way back decodes one
 * character at a time and looks up its code.
 */
#include "platform/cp437.h"

namespace pc {

namespace {
    struct Utf8Table {
        std::array<std::array<char, 4>, 256> Bytes {};
        std::array<uint8_t, 256> Length {};
    };

    constexpr Utf8Table MakeUtf8Table()
    {
        Utf8Table t;
        for (int i = 0; i < 256; ++i) {
            char32_t c = Cp437Unicode[i];
            auto& b = t.Bytes[i];
            if (c < 0x80) {
                b[0] = static_cast<char>(c);
                t.Length[i] = 1;
            } else if (c < 0x800) {
                b[0] = static_cast<char>(0xC0 | (c >> 6));
                b[1] = static_cast<char>(0x80 | (c & 0x3F));
                t.Length[i] = 2;
            } else {
                // Three bytes suffice because no glyph lies above FFFFh: code B0h, U+2591, becomes
                // E2 96 91.
                b[0] = static_cast<char>(0xE0 | (c >> 12));
                b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                b[2] = static_cast<char>(0x80 | (c & 0x3F));
                t.Length[i] = 3;
            }
        }
        return t;
    }

    constexpr Utf8Table g_utf8 = MakeUtf8Table();

} // namespace

std::string_view Cp437Utf8(uint8_t c)
{
    // The view points into the static table, so it stays valid.
    return { g_utf8.Bytes[c].data(), g_utf8.Length[c] };
}

bool Utf8ToCp437(std::string_view text, std::string& out, char unmappable_mark)
{
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        if (!detail::DecodeUtf8(text.data(), text.size(), i, c)) {
            // What was converted so far is dropped, so out never mixes both encodings.
            out.assign(text);
            return false;
        }
        int code = Cp437FromUnicode(c);
        result += code < 0 ? unmappable_mark : static_cast<char>(code);
    }
    out = std::move(result);
    return true;
}

std::string Cp437ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // Control codes go through the table too: a line feed (0Ah) becomes the glyph U+25D9, not
        // a line break.
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            out += Cp437Utf8(c);
    }
    return out;
}

} // namespace pc
