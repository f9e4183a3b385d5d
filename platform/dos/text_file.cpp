#include "platform/dos/text_file.h"

#include "platform/cp437.h"

#include <algorithm>

namespace pc {

namespace {
    constexpr char EndOfFile = 0x1A;

    bool IsAscii(std::string_view text)
    {
        return std::all_of(
            text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    }
} // namespace

String255 DecodeTextLine(std::string_view raw)
{
    if (IsAscii(raw))
        return String255(raw);
    std::string decoded;
    if (Utf8ToCp437(raw, decoded))
        return String255(decoded);
    return String255(raw);
}

DosError TextFileReader::Open(std::string_view dos_path)
{
    Close();
    auto opened = DosOpen(dos_path, DosOpenRead);
    if (opened.Failed())
        return opened.Error;
    m_handle = opened.Value;
    m_open = true;
    m_ended = false;
    m_pos = m_length = 0;
    return DosOk;
}

void TextFileReader::Close()
{
    if (m_open)
        DosClose(m_handle);
    m_open = false;
}

int TextFileReader::Peek()
{
    if (!m_open || m_ended)
        return -1;
    if (m_pos == m_length) {
        auto read = DosRead(m_handle, m_buffer.data(), static_cast<uint16_t>(m_buffer.size()));
        m_pos = 0;
        m_length = read.Failed() ? 0 : read.Value;
        if (m_length == 0) {
            m_ended = true;
            return -1;
        }
    }
    if (m_buffer[m_pos] == EndOfFile) {
        m_ended = true;
        return -1;
    }
    return static_cast<uint8_t>(m_buffer[m_pos]);
}

bool TextFileReader::ReadLine(String255& line)
{
    line.SetLength(0);
    int c = Peek();
    if (c < 0)
        return false;
    std::string raw;
    while ((c = Peek()) >= 0 && c != '\r' && c != '\n') {
        if (raw.size() < RawLineLimit)
            raw += static_cast<char>(c);
        ++m_pos;
    }
    if (c == '\r') {
        ++m_pos;
        if (Peek() == '\n')
            ++m_pos;
    } else if (c == '\n') {
        ++m_pos;
    }
    line = DecodeTextLine(raw);
    return true;
}

DosError TextFileWriter::Create(std::string_view dos_path)
{
    Close();
    auto created = DosCreate(dos_path, 0);
    if (created.Failed())
        return created.Error;
    m_handle = created.Value;
    m_open = true;
    m_error = DosOk;
    return DosOk;
}

void TextFileWriter::Write(std::string_view bytes)
{
    while (m_open && m_error == DosOk && !bytes.empty()) {
        const auto count = static_cast<uint16_t>(std::min<size_t>(bytes.size(), 0x8000));
        auto written = DosWrite(m_handle, bytes.data(), count);
        if (written.Failed()) {
            m_error = written.Error;
        } else if (written.Value < count) {
            m_error = DosDiskFull; // DOS reports a full disk as a short count
        }
        bytes.remove_prefix(count);
    }
}

void TextFileWriter::WriteLine(std::string_view line)
{
    Write(line);
    Write("\r\n");
}

DosError TextFileWriter::Close()
{
    if (!m_open)
        return m_error;
    m_open = false;
    const DosError closed = DosClose(m_handle);
    return m_error != DosOk ? m_error : closed;
}

} // namespace pc
