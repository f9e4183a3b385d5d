/*
 * Opens a help file through a resource slot, checks it and hands out its topics on demand.
 * OpenHelpFile fills a local HelpFile first and puts it in place of g_file only once the signature
 * and the first topic record have been accepted; it also starts the history again. FindTopic then
 * turns a number into a TopicRecord, whose offset and line count ReadTopicLines uses to fetch the
 * text. Titles and index stay in memory, while topics are read from the file at every call.
 */
#include "helpviewer/help_file.h"

#include "toolkit/resources.h"

#include <algorithm>
#include <array>

namespace hv {

namespace {
    HelpFile g_file;
    HelpHistory g_history;

    // Reads a file piece by piece through one resource slot, in blocks, so that a topic of
    // thousands of lines costs a handful of reads.
    class SlotReader {
    public:
        SlotReader(int slot, uint32_t offset)
            : m_slot(slot)
        {
            // Fill reads on from wherever the slot's position stands, so two readers on one slot
            // must not take turns. Each one seeks when it is built, and the earlier one has to be
            // finished by then.
            m_ok = tk::SeekResource(slot, 0, offset) == offset && !tk::Resources().Failed;
        }

        bool Read(void* out, size_t count)
        {
            auto* dest = static_cast<uint8_t*>(out);
            while (count > 0) {
                // A request may span blocks: what is left in the buffer is copied first, then Fill
                // brings the next block. On false, out may already hold some bytes, so callers
                // drop the whole record. A count of 0 succeeds without reading.
                if (m_pos == m_end && !Fill())
                    return false;
                const size_t n = std::min(count, m_end - m_pos);
                std::copy_n(m_buffer.data() + m_pos, n, dest);
                m_pos += n;
                dest += n;
                count -= n;
            }
            return true;
        }

        bool Byte(uint8_t& b) { return Read(&b, 1); }

    private:
        bool Fill()
        {
            if (!m_ok)
                return false;
            m_pos = 0;
            m_end
                = tk::ReadResource(m_slot, m_buffer.data(), static_cast<uint16_t>(m_buffer.size()));
            // An empty read is the end for good: m_ok stays false, so later calls fail at once.
            if (m_end == 0)
                m_ok = false;
            return m_end > 0;
        }

        int m_slot;
        bool m_ok = false;
        std::array<uint8_t, 32768> m_buffer {};
        size_t m_pos = 0;
        size_t m_end = 0;
    };

    void FreeIndex(HelpFile& file)
    {
        tk::FreeItems(file.IndexList);
        file.IndexTopics.clear();
    }

    void Close(HelpFile& file)
    {
        if (file.Slot >= 0)
            tk::CloseResource(file.Slot);
        FreeIndex(file);
        file = {};
    }

    template <size_t N>
    void ScrambledField(pc::ShortString<N>& dest, const uint8_t* p, size_t capacity)
    {
        std::string text(Field(p, capacity));
        Unscramble(text.data(), text.size());
        dest = text;
    }

    void ReadIndex(HelpFile& file, uint32_t offset, int count)
    {
        SlotReader reader(file.Slot, offset);
        for (int i = 0; i < count; ++i) {
            uint8_t head[3];
            if (!reader.Read(head, sizeof head))
                break;
            // The text is read at its full stored length, up to 255, and cut to 80 only
            // afterwards; reading just 80 would leave the reader inside the entry and the next
            // head would come from the wrong place.
            std::string text(head[2], '\0');
            if (!reader.Read(text.data(), text.size()))
                break;
            Unscramble(text.data(), text.size());
            text.resize(std::min<size_t>(text.size(), 80));
            tk::AddItem(file.IndexList, text);
            // One push for each item added keeps both lists parallel, which ShowIndex relies on
            // when it turns a list position into a topic number.
            file.IndexTopics.push_back(head[0]);
        }
    }
} // namespace

HelpFile& CurrentHelpFile()
{
    return g_file;
}

HelpHistory& History()
{
    return g_history;
}

void CloseHelpFile()
{
    Close(g_file);
}

int OpenHelpFile(std::string_view name)
{
    pc::PathString path(name);
    path += ".HLP";
    HelpFile file;
    file.Slot = tk::OpenResource(path.View(), tk::ResourceData);
    if (file.Slot < 0)
        return tk::Resources().LastError ? -static_cast<int>(tk::Resources().LastError) : -1;
    std::array<uint8_t, HeaderSize + TopicRecordSize> head {};
    SlotReader reader(file.Slot, 0);
    if (!reader.Read(head.data(), HeaderSize)
        || !std::equal(HelpSignature.begin(), HelpSignature.end(), head.begin())) {
        Close(file);
        return OpenNotAHelpFile;
    }
    file.TopicCount = Word(&head[OffsetTopicCount]);
    if (file.TopicCount <= 0 || !reader.Read(head.data() + HeaderSize, TopicRecordSize)) {
        Close(file);
        return OpenNotAHelpFile;
    }
    file.StartTopic = Word(&head[HeaderSize + RecordNumber]);
    ScrambledField(file.Title, &head[OffsetHelpTitle], HelpTitleCapacity);
    ScrambledField(file.TextName, &head[OffsetTextName], TextNameCapacity);
    if (file.Title.Empty()) {
        file.Title = name;
        file.Title += ".HLP";
    }
    const int index_count = Word(&head[OffsetIndexCount]);
    if (index_count > 0) {
        file.HasIndex = true;
        file.IndexTitle = Field(&head[OffsetIndexTitle], IndexTitleCapacity);
        ReadIndex(file, Long(&head[OffsetIndexTable]), index_count);
    }
    if (file.IndexTitle.Empty())
        file.IndexTitle = "Hilfeindex";
    file.Open = true;
    if (g_file.Slot == file.Slot)
        g_file.Slot = -1; // the same resource, rewound for the new file: it stays open
    Close(g_file);
    g_file = file;
    g_history.Depth = 0;
    file.IndexList = nullptr; // now g_file's
    return OpenOk;
}

bool FindTopic(int number, TopicRecord& record)
{
    if (!g_file.Open || number < 0)
        return false;
    SlotReader reader(g_file.Slot, HeaderSize);
    for (int i = 0; i < g_file.TopicCount; ++i) {
        uint8_t r[TopicRecordSize];
        if (!reader.Read(r, sizeof r))
            return false;
        // Records are read in file order and the first match wins. Record k, counted from 0, lies
        // at 163 + 51 * k, so the third is at 265. The caller's record is written only on a match.
        if (Word(&r[RecordNumber]) != number)
            continue;
        record.Number = number;
        record.Width = Word(&r[RecordWidth]);
        record.Lines = Word(&r[RecordLines]);
        record.Title = Field(&r[RecordTitle], TopicTitleCapacity);
        record.Offset = Long(&r[RecordOffset]);
        return true;
    }
    return false;
}

std::vector<pc::String255> ReadTopicLines(const TopicRecord& record)
{
    std::vector<pc::String255> lines;
    if (!g_file.Open)
        return lines;
    SlotReader reader(g_file.Slot, record.Offset);
    for (int i = 0; i < record.Lines; ++i) {
        uint8_t length = 0;
        char chars[255];
        // The length byte cannot exceed 255, so it fits chars. A line cut off by the file's end is
        // dropped whole, and an empty line still counts as a line.
        if (!reader.Byte(length) || !reader.Read(chars, length))
            break;
        Unscramble(chars, length);
        lines.emplace_back(std::string_view(chars, length));
    }
    return lines;
}

} // namespace hv
