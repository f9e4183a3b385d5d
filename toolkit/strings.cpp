#include "toolkit/strings.h"

#include "platform/dos/dos_names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tk {

namespace {
    // The capacity of a number's text: longer results are cut, as assigning them would.
    constexpr int NumberTextCapacity = 127;
} // namespace

// The one upper-casing of both programs lives with the DOS names, which need it too.
char UpperChar(char c)
{
    return pc::DosUpperChar(c);
}

pc::String255 UpperCopy(std::string_view src)
{
    pc::String255 dest;
    UpperCopy(dest, src);
    return dest;
}

pc::ShortString<127> IntToStr(int32_t value, int width)
{
    std::string digits = std::to_string(value);
    width = std::clamp(width, 0, NumberTextCapacity);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, width - digits.size(), ' ');
    return std::string_view(digits);
}

// Rounds half away from zero, as the programs' number conversion does, so 2.25 with one
// decimal gives 2.3 (printf would give the even 2.2).
pc::ShortString<127> RealToStr(double value, int width, int decimals)
{
    width = std::clamp(width, 0, NumberTextCapacity);
    decimals = std::clamp(decimals, 0, NumberTextCapacity);
    if (!std::isfinite(value)) {
        std::string text = std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF";
        text.insert(0, std::max<int>(width - static_cast<int>(text.size()), 0), ' ');
        return std::string_view(text);
    }
    // A double's exact decimal expansion has at most 1074 digits after the point and 309
    // before it, so this text is the exact value and needs no rounding by printf.
    constexpr int ExactDigits = 1080;
    std::string digits(ExactDigits + 320, '\0');
    digits.resize(
        std::snprintf(digits.data(), digits.size(), "%.*f", ExactDigits, std::fabs(value)));
    const size_t point = digits.find('.');
    const bool round_up = digits[point + 1 + decimals] >= '5';
    digits.resize(decimals > 0 ? point + 1 + decimals : point);
    if (round_up) {
        size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '.')
                continue;
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            if (i == 0)
                digits.insert(0, 1, '1');
        }
    }
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    if (std::signbit(value) && !zero)
        digits.insert(0, 1, '-');
    digits.insert(0, std::max<int>(width - static_cast<int>(digits.size()), 0), ' ');
    return std::string_view(digits);
}

size_t CStrLen(const char* p)
{
    size_t n = 0;
    if (p) {
        while (p[n] != '\0')
            ++n;
    }
    return n;
}

int CharPos(std::string_view pattern, std::string_view s)
{
    if (pattern.empty() || s.empty())
        return 0;
    const size_t first = s.find(pattern.front());
    if (first == std::string_view::npos)
        return 0;
    if (s.substr(first, pattern.size()) != pattern)
        return 0;
    return static_cast<int>(first) + 1;
}

void SplitPath(std::string_view path, pc::PathString& directory, pc::PathString& name)
{
    path = path.substr(0, pc::PathString::capacity());
    const size_t separator = path.find_last_of("\\:");
    if (separator == std::string_view::npos) {
        directory = std::string_view();
        name = path;
        return;
    }
    name = path.substr(separator + 1);
    directory = path.substr(0, path[separator] == ':' ? separator + 1 : separator);
}

int FindAnyOf(int start, std::string_view s, std::string_view chars)
{
    chars = chars.substr(0, std::min<size_t>(chars.size(), 13));
    for (size_t i = static_cast<size_t>(std::max(start, 0)); i < s.size(); ++i) {
        if (chars.find(s[i]) != std::string_view::npos)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

} // namespace tk
