#pragma once
// The small text functions every part of both programs uses: the one upper-casing rule
// (with the German umlauts), trimming, filling, numbers as text, zero-terminated texts and
// simple searches. Texts are code page 437 bytes.

#include "platform/short_string.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tk {

// The programs' only upper-casing: a-z become A-Z, and so does every character from 41h to
// 7Ah (the backquote becomes "@"); ä, ö, ü become Ä, Ö, Ü; ß and the accented letters stay.
char UpperChar(char c);

template <size_t N> void UpperCopy(pc::ShortString<N>& dest, std::string_view src)
{
    dest = src;
    for (size_t i = 0; i < dest.Length(); ++i)
        dest[i] = UpperChar(dest[i]);
}
pc::String255 UpperCopy(std::string_view src);

// Removes blanks and tabs at both ends, in place.
template <size_t N> void Trim(pc::ShortString<N>& s)
{
    std::string_view v = s.View();
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    const pc::ShortString<N> trimmed = v;
    s = trimmed;
}

// dest := n copies of c (n from 0 to 255, as far as dest holds them).
template <size_t N> void FillString(pc::ShortString<N>& dest, char c, int n)
{
    dest.SetLength(0);
    for (int i = 0; i < n && i < 255; ++i)
        dest += c;
}

// Decimal text, right-aligned with leading blanks to at least width characters.
pc::ShortString<127> IntToStr(int32_t value, int width = 0);
// Fixed-point text with the given number of decimals, right-aligned to at least width.
pc::ShortString<127> RealToStr(double value, int width, int decimals);

// The number of characters before the zero byte; 0 for no text at all.
size_t CStrLen(const char* p);
// The characters before the zero byte, cut to what dest holds.
template <size_t N> void CStrToString(pc::ShortString<N>& dest, const char* p)
{
    dest = std::string_view(p ? p : "", CStrLen(p));
}

// The 1-based position of pattern in s, or 0. Only the first occurrence of pattern's first
// character is tried (the callers look for single characters).
int CharPos(std::string_view pattern, std::string_view s);

// Splits at the last "\" or ":": name is what follows it (the whole path when there is
// none); directory what precedes it, a ":" staying with the directory and a "\" dropped.
void SplitPath(std::string_view path, pc::PathString& directory, pc::PathString& name);

// The 1-based position of the first character after position start that is one of chars
// (of which the first 13 count), or 0.
int FindAnyOf(int start, std::string_view s, std::string_view chars);

} // namespace tk
