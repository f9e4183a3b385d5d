#include "tools/help_source.h"

#include "helpviewer/help_format.h"
#include "platform/cp437.h"

#include <algorithm>
#include <set>

namespace helpc {

namespace {
    // Tabs are markup and stay tabs; everything else is read as UTF-8 into code page 437.
    bool ToCp437(std::string_view utf8, std::string& out)
    {
        out.clear();
        bool valid = true;
        // Each piece between two tabs is judged on its own: one that is no UTF-8 clears valid, but
        // the loop goes on and converts the rest.
        for (;;) {
            const size_t tab = utf8.find('\t');
            std::string piece;
            if (!pc::Utf8ToCp437(utf8.substr(0, tab), piece))
                valid = false; // no UTF-8: taken as code page 437 already
            out += piece;
            // Without a further tab, substr(0, npos) above has already taken the whole remainder.
            if (tab == std::string_view::npos)
                return valid;
            out += '\t';
            utf8.remove_prefix(tab + 1);
        }
    }

    // The way back from ToCp437. Tabs go around the conversion here too, since code page 437 also
    // has a picture character at byte 9.
    std::string ToUtf8(std::string_view cp437)
    {
        std::string out;
        for (;;) {
            const size_t tab = cp437.find('\t');
            out += pc::Cp437ToUtf8(cp437.substr(0, tab));
            if (tab == std::string_view::npos)
                return out;
            out += '\t';
            cp437.remove_prefix(tab + 1);
        }
    }

    // Reads a plain decimal number; signs and blanks make it fail. On failure value keeps what it
    // held, so a field's default survives.
    bool Number(std::string_view text, int low, int high, int& value)
    {
        // Six digits give at most 999999, which cannot overflow v and still covers 65535. Leading
        // zeros count: "000012" is 12, "0000012" fails.
        if (text.empty() || text.size() > 6)
            return false;
        int v = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        if (v < low || v > high)
            return false;
        value = v;
        return true;
    }

    // "word rest": the first word and what follows the blanks behind it.
    std::pair<std::string_view, std::string_view> SplitWord(std::string_view text)
    {
        const size_t blank = text.find(' ');
        if (blank == std::string_view::npos)
            return { text, {} };
        std::string_view rest = text.substr(blank + 1);
        // Several blanks count as one: "12   Die Tasten" gives "12" and "Die Tasten". A text's own
        // leading blanks are therefore lost.
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        return { text.substr(0, blank), rest };
    }

    std::string Where(int line)
    {
        return "Zeile " + std::to_string(line) + ": ";
    }

    // Expects a line with a dot and at least one character behind it, as ParseSource ensures. One
    // call adds at most one topic. A repeated .title, .textname or .indextitle replaces the
    // earlier one.
    bool ParseDirective(std::string_view line, int number, HelpSource& source, std::string& error)
    {
        auto [word, rest] = SplitWord(line.substr(1));
        std::string text;
        ToCp437(rest, text);
        if (word == "title") {
            source.Title = text;
        } else if (word == "textname") {
            source.TextName = text;
        } else if (word == "indextitle") {
            source.IndexTitle = text;
        } else if (word == "rem") {
        } else if (word == "index") {
            auto [topic, entry] = SplitWord(rest);
            SourceIndexEntry e;
            // The limit is 255 because CompileHelp stores an entry's topic in one byte. Whether
            // the topic exists is checked there as well, since it may be defined further down.
            if (!Number(topic, 0, 255, e.Topic)) {
                error = Where(number) + "Thema eines Indexeintrags ist keine Zahl von 0 bis 255";
                return false;
            }
            ToCp437(entry, e.Text);
            source.Index.push_back(e);
        } else if (word == "topic") {
            auto [topic, after] = SplitWord(rest);
            SourceTopic t;
            if (!Number(topic, 0, 65535, t.Number)) {
                error = Where(number) + "Themennummer ist keine Zahl von 0 bis 65535";
                return false;
            }
            // "width=40 Titel" splits into "width=40" and "Titel"; substr(6) leaves "40". Without
            // this word Width stays -1, and CompileHelp measures the lines.
            if (after.starts_with("width=")) {
                auto [width, title] = SplitWord(after);
                if (!Number(width.substr(6), 0, 65535, t.Width)) {
                    error = Where(number) + "width= braucht eine Zahl";
                    return false;
                }
                after = title;
            }
            ToCp437(after, t.Title);
            source.Topics.push_back(std::move(t));
        } else {
            error = Where(number) + "unbekannte Anweisung ." + std::string(word);
            return false;
        }
        return true;
    }

    // Low byte first: 0x1234 becomes 34 12. Overwrites two bytes that must already be there.
    void PutWord(std::string& out, size_t at, uint32_t value)
    {
        out[at] = static_cast<char>(value & 0xFF);
        out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    }

    // Two words, the low one first: 0x00012345 becomes 45 23 01 00.
    void PutLong(std::string& out, size_t at, uint32_t value)
    {
        PutWord(out, at, value & 0xFFFF);
        PutWord(out, at + 2, value >> 16);
    }

    // Writes a length byte and the text behind it into space that already exists. The caller
    // checks the length with Fits beforehand; a longer text would run into the next field. Bytes
    // behind a shorter text keep their zeros.
    void PutField(std::string& out, size_t at, std::string_view text, bool scrambled)
    {
        out[at] = static_cast<char>(text.size());
        std::string chars(text);
        if (scrambled)
            hv::Unscramble(chars.data(), chars.size());
        std::copy(chars.begin(), chars.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 1));
    }

    void AppendScrambled(std::string& out, std::string_view text)
    {
        std::string chars(text);
        hv::Unscramble(chars.data(), chars.size());
        out += chars;
    }

    // Size and capacity are in bytes, which are characters in code page 437. A text of exactly the
    // capacity fits.
    bool Fits(std::string_view text, size_t capacity, const std::string& what, std::string& error)
    {
        if (text.size() <= capacity)
            return true;
        error = what + " hat mehr als " + std::to_string(capacity) + " Zeichen";
        return false;
    }

    // Every "#IDX(n," with a number n names a topic that exists.
    bool ReferencesExist(const SourceTopic& topic, const std::set<int>& numbers, std::string& error)
    {
        for (const std::string& line : topic.Lines) {
            std::string upper = line;
            // Only ASCII letters are raised, so "#idx(" is found too, and positions stay the same
            // as in line.
            for (char& c : upper)
                c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            for (size_t p = upper.find("#IDX("); p != std::string::npos;
                 p = upper.find("#IDX(", p + 1)) {
                // In "#idx(7,Tasten)" p is 0 and comma is 6, so the number is the one character
                // from p + 5.
                const size_t comma = upper.find(',', p);
                if (comma == std::string::npos)
                    continue;
                int target = 0;
                // What does not read as a number from 0 to 65535 is passed over, not reported.
                if (Number(upper.substr(p + 5, comma - p - 5), 0, 65535, target)
                    && !numbers.count(target)) {
                    error = "Thema " + std::to_string(topic.Number)
                        + " verweist auf das fehlende Thema " + std::to_string(target);
                    return false;
                }
            }
        }
        return true;
    }
} // namespace

// Splits the text into lines and sorts each into directive or topic text. Only the form is checked
// here; lengths, duplicate numbers and references are left to CompileHelp, which sees all topics
// at once.
bool ParseSource(std::string_view text, HelpSource& source, std::string& error)
{
    source = {};
    // Runs parallel to source.Topics and their Lines: each line added there adds one flag here, so
    // the same indexes serve both.
    std::vector<std::vector<bool>> kept_empty; // "." lines, per topic
    int number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A lone "." and anything starting with ".." are topic text, not directives.
        if (line.starts_with(".") && !line.starts_with("..") && line.size() > 1) {
            if (!ParseDirective(line, number, source, error))
                return false;
            // A .topic directive has just added a topic, which needs its own list of flags; after
            // other directives this changes nothing.
            kept_empty.resize(source.Topics.size());
            continue;
        }
        if (source.Topics.empty()) {
            // Blank lines may stand between the directives at the top; without a topic there is
            // nowhere to put them.
            if (line.find_first_not_of(" \t") == std::string_view::npos)
                continue;
            error = Where(number) + "Text vor dem ersten .topic";
            return false;
        }
        std::string kept;
        // The first of two dots is only an escape: "..text" is stored as ".text", and ".." as ".".
        if (line != ".")
            ToCp437(line.starts_with("..") ? line.substr(1) : line, kept);
        source.Topics.back().Lines.push_back(kept);
        kept_empty.back().push_back(line == "."); // an empty line that stays, even at the end
    }
    for (size_t t = 0; t < source.Topics.size(); ++t) {
        auto& lines = source.Topics[t].Lines;
        // With "Text", "", "." and "" only the last line goes: the "." stops the loop and so
        // protects the empty line before it. Lines of blanks are not empty and stay.
        while (!lines.empty() && lines.back().empty() && !kept_empty[t][lines.size() - 1])
            lines.pop_back();
    }
    return true;
}

// Checks the whole source first and builds the bytes afterwards, because the Put helpers rely on
// lengths and counts that fit.
bool CompileHelp(const HelpSource& source, std::string& bytes, std::string& error)
{
    if (source.Topics.empty() || source.Topics.size() > 65535) {
        error = "eine Hilfedatei braucht 1 bis 65535 Themen";
        return false;
    }
    if (!Fits(source.Title, hv::HelpTitleCapacity, ".title", error)
        || !Fits(source.TextName, hv::TextNameCapacity, ".textname", error)
        || !Fits(source.IndexTitle, hv::IndexTitleCapacity, ".indextitle", error)
        || source.Index.size() > 65535)
        return false;
    // Collected completely before references are checked, so a topic may refer to one that follows
    // later.
    std::set<int> numbers;
    for (const SourceTopic& topic : source.Topics) {
        const std::string name = "Thema " + std::to_string(topic.Number);
        if (!numbers.insert(topic.Number).second) {
            error = name + " gibt es zweimal";
            return false;
        }
        if (!Fits(topic.Title, hv::TopicTitleCapacity, name + ": der Titel", error))
            return false;
        if (topic.Lines.size() > 65535) {
            error = name + " hat mehr als 65535 Zeilen";
            return false;
        }
        // A line's length is stored in a single byte, hence 255.
        for (const std::string& line : topic.Lines) {
            if (!Fits(line, 255, name + ": eine Zeile", error))
                return false;
        }
    }
    for (const SourceTopic& topic : source.Topics) {
        if (!ReferencesExist(topic, numbers, error))
            return false;
    }
    for (const SourceIndexEntry& entry : source.Index) {
        if (!numbers.count(entry.Topic)) {
            error = "Indexeintrag \"" + entry.Text + "\": Thema " + std::to_string(entry.Topic)
                + " fehlt";
            return false;
        }
        if (!Fits(entry.Text, 80, "ein Indexeintrag", error))
            return false;
    }

    // Header and topic records come first at their fixed places, filled with zeros. Lines and
    // index entries are appended behind them, and their offsets are entered as they become known.
    bytes.assign(hv::HeaderSize + hv::TopicRecordSize * source.Topics.size(), '\0');
    std::copy(hv::HelpSignature.begin(), hv::HelpSignature.end(), bytes.begin());
    PutField(bytes, hv::OffsetHelpTitle, source.Title, true);
    PutWord(bytes, hv::OffsetTopicCount, static_cast<uint32_t>(source.Topics.size()));
    PutField(bytes, hv::OffsetIndexTitle, source.IndexTitle, false);
    PutWord(bytes, hv::OffsetIndexCount, static_cast<uint32_t>(source.Index.size()));
    PutField(bytes, hv::OffsetTextName, source.TextName, true);
    for (size_t t = 0; t < source.Topics.size(); ++t) {
        const SourceTopic& topic = source.Topics[t];
        const size_t record = hv::HeaderSize + t * hv::TopicRecordSize;
        size_t longest = 0;
        for (const std::string& line : topic.Lines)
            longest = std::max(longest, line.size());
        PutWord(bytes, record + hv::RecordNumber, static_cast<uint32_t>(topic.Number));
        // Lines of 12 and 30 bytes without a given width yield 30; markup and tabs count as bytes
        // too.
        PutWord(bytes, record + hv::RecordWidth,
            static_cast<uint32_t>(topic.Width >= 0 ? static_cast<size_t>(topic.Width) : longest));
        PutWord(bytes, record + hv::RecordLines, static_cast<uint32_t>(topic.Lines.size()));
        PutField(bytes, record + hv::RecordTitle, topic.Title, false);
        // Must come before the lines are appended: the current size is the place where the first
        // of them will start.
        PutLong(bytes, record + hv::RecordOffset, static_cast<uint32_t>(bytes.size()));
        for (const std::string& line : topic.Lines) {
            bytes += static_cast<char>(line.size());
            AppendScrambled(bytes, line);
        }
    }
    // Likewise taken before the entries are appended, and after the last topic's lines.
    PutLong(bytes, hv::OffsetIndexTable,
        source.Index.empty() ? 0 : static_cast<uint32_t>(bytes.size()));
    for (const SourceIndexEntry& entry : source.Index) {
        bytes += static_cast<char>(entry.Topic);
        bytes += '\0';
        bytes += static_cast<char>(entry.Text.size());
        AppendScrambled(bytes, entry.Text);
    }
    // One check at the end is enough: no offset stored above is greater than the final size, so
    // all fit 32 bits if it does.
    if (bytes.size() > 0xFFFFFFFFu) {
        error = "die Hilfedatei wird größer als 4 GiB";
        return false;
    }
    return true;
}

// Follows the offsets in the file and checks that topic records, lines and index entries lie
// within bytes before reading them. Duplicate topic numbers and missing targets are not looked
// for.
bool DecompileHelp(std::string_view bytes, HelpSource& source, std::string& error)
{
    source = {};
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The size is tested first, so neither the comparison nor the header fields read past the end.
    if (bytes.size() < hv::HeaderSize
        || !std::equal(hv::HelpSignature.begin(), hv::HelpSignature.end(), data)) {
        error = "keine Hilfedatei (Kennung fehlt)";
        return false;
    }
    auto scrambled = [](std::string_view field) {
        std::string text(field);
        hv::Unscramble(text.data(), text.size());
        return text;
    };
    source.Title = scrambled(hv::Field(data + hv::OffsetHelpTitle, hv::HelpTitleCapacity));
    source.TextName = scrambled(hv::Field(data + hv::OffsetTextName, hv::TextNameCapacity));
    source.IndexTitle = std::string(hv::Field(data + hv::OffsetIndexTitle, hv::IndexTitleCapacity));
    const size_t topics = hv::Word(data + hv::OffsetTopicCount);
    // Covers all records at once, so the loop below can read any of them without a further check.
    if (topics == 0 || hv::HeaderSize + topics * hv::TopicRecordSize > bytes.size()) {
        error = "das Themenverzeichnis fehlt oder ist abgeschnitten";
        return false;
    }
    for (size_t t = 0; t < topics; ++t) {
        const uint8_t* r = data + hv::HeaderSize + t * hv::TopicRecordSize;
        SourceTopic topic;
        topic.Number = hv::Word(r + hv::RecordNumber);
        topic.Width = hv::Word(r + hv::RecordWidth);
        topic.Title = std::string(hv::Field(r + hv::RecordTitle, hv::TopicTitleCapacity));
        size_t at = hv::Long(r + hv::RecordOffset);
        const size_t count = hv::Word(r + hv::RecordLines);
        for (size_t i = 0; i < count; ++i) {
            // The first test makes the length byte readable for the second. In a file of 100 bytes
            // a line at 90 may have 9 characters, not 10.
            if (at >= bytes.size() || at + 1 + data[at] > bytes.size()) {
                error = "Thema " + std::to_string(topic.Number) + " ist abgeschnitten";
                return false;
            }
            topic.Lines.push_back(scrambled(bytes.substr(at + 1, data[at])));
            at += 1 + data[at];
        }
        source.Topics.push_back(std::move(topic));
    }
    size_t at = hv::Long(data + hv::OffsetIndexTable);
    const size_t entries = hv::Word(data + hv::OffsetIndexCount);
    for (size_t i = 0; i < entries; ++i) {
        // The length is the third byte of an entry, so three bytes must be there before it is
        // read. Without entries the table offset is never used.
        if (at + 3 > bytes.size() || at + 3 + data[at + 2] > bytes.size()) {
            error = "der Index ist abgeschnitten";
            return false;
        }
        source.Index.push_back({ data[at], scrambled(bytes.substr(at + 3, data[at + 2])) });
        at += 3 + data[at + 2];
    }
    return true;
}

std::string WriteSource(const HelpSource& source)
{
    std::string out;
    out += ".rem Quelltext einer Hilfedatei (karuhlp übersetzt ihn)\n";
    out += ".title " + ToUtf8(source.Title) + "\n";
    out += ".textname " + ToUtf8(source.TextName) + "\n";
    out += ".indextitle " + ToUtf8(source.IndexTitle) + "\n";
    for (const SourceIndexEntry& entry : source.Index)
        out += ".index " + std::to_string(entry.Topic) + " " + ToUtf8(entry.Text) + "\n";
    for (const SourceTopic& topic : source.Topics) {
        // The width is written for each topic, so a title that itself begins with "width=" is
        // still read as a title. ParseSource drops the blank line in front.
        out += "\n.topic " + std::to_string(topic.Number) + " width=" + std::to_string(topic.Width)
            + " " + ToUtf8(topic.Title) + "\n";
        // Empty lines from the last text line on are written as "." so that they stay.
        size_t last_text = 0;
        for (size_t i = 0; i < topic.Lines.size(); ++i) {
            if (!topic.Lines[i].empty())
                last_text = i + 1;
        }
        for (size_t i = 0; i < topic.Lines.size(); ++i) {
            const std::string& line = topic.Lines[i];
            if (line.empty())
                out += i >= last_text ? ".\n" : "\n";
            else
                out += (line.starts_with(".") ? "." : "") + ToUtf8(line) + "\n";
        }
    }
    return out;
}

} // namespace helpc
