#include "toolkit/settings.h"

#include "platform/dos/dos.h"
#include "platform/dos/text_file.h"
#include "platform/runtime.h"
#include "toolkit/strings.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tk {

namespace {
    SettingsState g_settings;

    constexpr size_t NameLimit = 40; // of a section tag and a key
    constexpr size_t SwitchLimit = 30;

    // A line as the reader compares it: the comment from the first ";" on is gone, and so
    // is every blank and tab.
    void Clean(pc::String255& line)
    {
        const size_t comment = line.View().find(';');
        if (comment != std::string_view::npos)
            line.SetLength(comment);
        StripBlanks(line);
    }

    bool Contains(std::string_view text, std::string_view part)
    {
        return text.find(part) != std::string_view::npos;
    }

    // The lines of the file one after the other.
    class LineCursor {
    public:
        explicit LineCursor(const pc::TextLines& lines)
            : m_lines(lines)
        {
        }
        bool ReadLine(pc::String255& line)
        {
            if (m_next >= m_lines.size())
                return false;
            line = m_lines[m_next++];
            return true;
        }

    private:
        const pc::TextLines& m_lines;
        size_t m_next = 0;
    };

    bool FindSection(LineCursor& file, std::string_view tag)
    {
        pc::String255 line;
        while (file.ReadLine(line)) {
            Clean(line);
            if (!line.Empty() && Contains(UpperCopy(line).View(), tag))
                return true;
        }
        return false;
    }

    pc::String255 FindKey(LineCursor& file, std::string_view key)
    {
        pc::String255 line;
        while (file.ReadLine(line)) {
            Clean(line);
            if (Contains(line, "[") && Contains(line, "]"))
                break; // the next section begins
            const size_t equals = line.View().find('=');
            if (equals == std::string_view::npos)
                continue;
            pc::ShortString<NameLimit> name;
            UpperCopy(name, line.View().substr(0, equals));
            StripBlanks(name);
            if (name == key)
                return line.View().substr(equals + 1);
        }
        return {};
    }

    bool IsDigitOf(char c, int base, int& value)
    {
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else
            return false;
        return true;
    }

    // A whole number as the run-time's conversion takes it; -1 for anything else.
    int32_t ParseNumber(std::string_view text)
    {
        size_t i = 0;
        while (i < text.size() && text[i] == ' ')
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        int base = 10;
        if (i < text.size() && text[i] == '$') {
            base = 16;
            ++i;
        }
        if (i == text.size())
            return -1;
        const int64_t limit = int64_t { std::numeric_limits<int32_t>::max() } + (negative ? 1 : 0);
        int64_t value = 0;
        for (; i < text.size(); ++i) {
            int digit = 0;
            if (!IsDigitOf(text[i], base, digit))
                return -1;
            value = value * base + digit;
            if (value > limit)
                return -1;
        }
        return static_cast<int32_t>(negative ? -value : value);
    }
} // namespace

SettingsState& Settings()
{
    return g_settings;
}

void ResetSettings()
{
    g_settings = {};
}

void InitCommandLine()
{
    const auto& arguments = pc::ProgramArguments();
    if (arguments.empty())
        InitCommandLine(std::span<const std::string>());
    else
        InitCommandLine(std::span(arguments).subspan(1));
}

void InitCommandLine(std::span<const std::string> arguments)
{
    auto& line = g_settings.CommandLine;
    line.SetLength(0);
    for (const auto& argument : arguments) {
        line += argument;
        line += ' ';
    }
}

pc::String255 IniString(std::string_view file_name, std::string_view section, std::string_view key)
{
    // A settings file is a text the user edits: its lines may end in CR LF, LF or CR and
    // may be UTF-8 or code page 437; 1Ah ends it, and a line is cut at 255 characters.
    // The file's lines are kept while it stays unchanged (see pc::ReadTextLines), so a key
    // costs no open and no lookup of the path's names.
    auto lines = pc::ReadTextLines(pc::PathString(file_name));
    if (lines.Failed())
        return {};
    LineCursor file(*lines.Value);

    pc::ShortString<NameLimit> tag = "[";
    tag += UpperCopy(section.substr(0, std::min(section.size(), NameLimit)));
    tag += "]";
    pc::ShortString<NameLimit> upper_key;
    UpperCopy(upper_key, key);

    if (!FindSection(file, tag))
        return {};
    return FindKey(file, upper_key);
}

int32_t IniNumber(std::string_view file_name, std::string_view section, std::string_view key)
{
    const pc::String255 value = IniString(file_name, section, key);
    if (value.Empty())
        return -1;
    return ParseNumber(value);
}

pc::ShortString<127> SwitchValue(std::string_view switch_text, Case letter_case)
{
    pc::ShortString<127> line = g_settings.CommandLine;
    pc::ShortString<SwitchLimit> wanted = switch_text;
    if (letter_case == Case::Ignore) {
        UpperCopy(line, line.View());
        UpperCopy(wanted, wanted.View());
    }
    // Like the run-time's substring search, an empty switch is found nowhere.
    const size_t found = wanted.Empty() ? std::string_view::npos : line.View().find(wanted);
    if (found == std::string_view::npos)
        return {};
    pc::ShortString<127> value;
    for (size_t i = found + wanted.Length(); i < line.Length(); ++i) {
        if (Contains(SwitchDelimiters, std::string_view(&line[i], 1)))
            break;
        value += line[i];
    }
    if (value.Empty())
        value = NoValue;
    return value;
}

bool SwitchGiven(std::string_view switch_text, Case letter_case)
{
    return SwitchValue(switch_text, letter_case) == NoValue;
}

} // namespace tk
