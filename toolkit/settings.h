#pragma once
// Settings files and command-line switches.
//
// The settings reader looks up one value in an INI-style DOS text file and never writes.
// The file's lines are kept between lookups while the file stays unchanged; every lookup
// checks that once, so a file changed while the program runs is seen by the next lookup.
// A missing file, section or key gives an empty text (and -1 as a number) without a
// message.
//
// The switch module joins the program's arguments into one line at start and finds
// switches such as "/I:" and "/DEBUG" in it by plain substring search.

#include "platform/short_string.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tk {

// The value of a switch that stands on the command line with nothing behind it.
inline constexpr std::string_view NoValue = "\x01";
// A switch value ends at a blank, a tab or the "/" of the next switch; "-" and "," belong to
// it, so "/I:C:\MY-DIR\K.INI" and "/M1:*.C,*.H" keep their whole values.
inline constexpr std::string_view SwitchDelimiters = "\t /";

struct SettingsState {
    // Every argument from the first to the last, each followed by one blank, cut at 127.
    pc::ShortString<127> CommandLine;
};

SettingsState& Settings();
void ResetSettings();

// Builds CommandLine from the program's arguments (pc::ProgramArguments() from the first
// on); the program calls it at start.
void InitCommandLine();
// The same from the given arguments (without the program's own name).
void InitCommandLine(std::span<const std::string> arguments);

// The value of key in section of the DOS text file file_name, as written but with every
// blank and tab removed and cut at a ";"; empty when there is none. Section and key are
// matched without regard to case; only the first section whose "[NAME]" occurs anywhere in
// a line is searched, and the first matching key in it wins. A line holding both "[" and
// "]" ends the section.
pc::String255 IniString(std::string_view file_name, std::string_view section, std::string_view key);
// The value as a whole number: decimal, or "$" and hexadecimal digits, with an optional
// sign; -1 when the key is missing or the value is no number in the signed 32-bit range.
int32_t IniNumber(std::string_view file_name, std::string_view section, std::string_view key);

// Removes every blank and tab, in place.
template <size_t N> void StripBlanks(pc::ShortString<N>& text)
{
    size_t kept = 0;
    for (size_t i = 0; i < text.Length(); ++i) {
        if (text[i] != ' ' && text[i] != '\t')
            text[kept++] = text[i];
    }
    text.SetLength(kept);
}

enum class Case {
    Exact,
    Ignore, // the line and the switch are upper-cased, so the value comes in upper case
};

// What follows the first occurrence of switch_text (cut to 30 characters) up to the next
// delimiter: empty when the switch is absent, NoValue when nothing follows it.
pc::ShortString<127> SwitchValue(std::string_view switch_text, Case letter_case);
// True exactly when SwitchValue gives NoValue.
bool SwitchGiven(std::string_view switch_text, Case letter_case);

} // namespace tk
