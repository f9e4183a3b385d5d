/*
 * Reads and writes text files through DOS handles. TextFileReader fills a small buffer in Peek,
 * ReadLine takes bytes from it, and DecodeTextLine turns the collected line into code page 437.
 * ReadTextLines runs that reader over a whole file and keeps the lines in g_text_cache, handing
 * them out again while the host file's stamp is unchanged and old enough. TextFileWriter sends
 * bytes out in chunks and holds the first write failure until Close.
 */
#include "platform/dos/text_file.h"

#include "platform/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>

namespace pc {

namespace {
    constexpr char EndOfFile = 0x1A;

    bool IsAscii(std::string_view text)
    {
        // The cast matters where char is signed: a byte such as 84h would be negative there and
        // pass as ASCII.
        return std::all_of(
            text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    }
} // namespace

String255 DecodeTextLine(std::string_view raw)
{
    if (IsAscii(raw))
        return String255(raw);
    std::string decoded;
    // Decoding comes before the cut to 255 characters: 200 umlauts take 400 bytes as UTF-8 but 200
    // once decoded, so none is lost.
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

// Gives the next byte without taking it, or -1 at the end; the caller moves m_pos on. The end is
// remembered in m_ended, so nothing more is read until the next Open.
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
    // Asked before anything is collected, so a final line end adds no empty line: "a\n" gives one
    // line, "a\n\n" gives two, and "a" without a line end still gives one.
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
        // Peek refills the buffer if the CR was its last byte, so a CR LF pair split over two
        // reads still counts as one line end.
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
    // A DOS write counts in 16 bits, so longer data goes out in pieces of 32768 bytes: 70000 bytes
    // become 32768, 32768 and 4464. The first failure ends the loop and makes later calls do
    // nothing.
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
    // The handle is closed even after a failed write, but the write's error takes precedence over
    // that of the close.
    return m_error != DosOk ? m_error : closed;
}

namespace {
    // What a file was read as, and from what.
    struct CachedText {
        std::string HostPath;
        struct stat Stamp { };
        int64_t ReadAtNs = 0;
        std::shared_ptr<const TextLines> Lines;
    };

    struct TextCache {
        std::unordered_map<std::string, CachedText> Files;
        TextFileCacheState State;
    };

    TextCache g_text_cache;

    constexpr size_t MaxCachedFiles = 64;

    int64_t Ns(const timespec& t)
    {
        return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }

    // The inode reveals a file replaced by another of the same name, and the change time reveals
    // an edit whose modification time was set back.
    bool SameStamp(const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
            && Ns(a.st_mtim) == Ns(b.st_mtim) && Ns(a.st_ctim) == Ns(b.st_ctim);
    }

    // The path as a key that does not depend on the current directories: the drive's root
    // and the names from it.
    std::string CacheKey(std::string_view dos_path)
    {
        // A path that cannot be parsed gives the empty key, with which ReadTextLines neither
        // searches nor fills the cache.
        auto parts = ParseDosPath(dos_path);
        if (parts.Failed())
            return {};
        std::string key = DriveRoot(parts.Value.Drive);
        for (const DosPathName& name : parts.Value.Names)
            key += '\\' + name.Name;
        return key;
    }
} // namespace

DosResult<std::shared_ptr<const TextLines>> ReadTextLines(std::string_view dos_path)
{
    const std::string key = CacheKey(dos_path);
    if (auto it = g_text_cache.Files.find(key); !key.empty() && it != g_text_cache.Files.end()) {
        const CachedText& cached = it->second;
        struct stat now { };
        // A file modified too close to its reading could change again without its times moving, so
        // its entry is not used. Read at 10.000 s with a granularity of 10 ms, a file modified at
        // 9.995 s is read again, one modified at 9.980 s is not.
        const int64_t since = cached.ReadAtNs
            - TimestampGranularityNs(cached.HostPath, uint64_t(cached.Stamp.st_dev));
        const bool racy = Ns(cached.Stamp.st_mtim) >= since;
        if (!racy && ::stat(cached.HostPath.c_str(), &now) == 0 && SameStamp(now, cached.Stamp))
            return { .Value = cached.Lines };
        g_text_cache.Files.erase(it);
    }

    // The clock is read before the file, so a change while it is read counts as racy; and
    // the file is kept only when it looked the same before and after the reading.
    timespec read_at {};
    ::clock_gettime(CLOCK_REALTIME, &read_at);
    CachedText cached;
    auto host = HostPathOf(dos_path);
    const bool stamped
        = !key.empty() && !host.Failed() && ::stat(host.Value.c_str(), &cached.Stamp) == 0;
    TextFileReader reader;
    if (DosError error = reader.Open(dos_path))
        return { .Error = error };
    auto lines = std::make_shared<TextLines>();
    for (String255 line; reader.ReadLine(line);)
        lines->push_back(line);
    reader.Close();
    ++g_text_cache.State.Reads;

    struct stat after { };
    if (stamped && ::stat(host.Value.c_str(), &after) == 0 && SameStamp(after, cached.Stamp)) {
        cached.HostPath = std::move(host.Value);
        cached.ReadAtNs = Ns(read_at);
        cached.Lines = lines;
        // Storing a 65th file empties the whole cache first. Lines already handed out stay valid,
        // since callers share their ownership.
        if (g_text_cache.Files.size() >= MaxCachedFiles)
            g_text_cache.Files.clear();
        g_text_cache.Files[key] = std::move(cached);
    }
    return { .Value = std::move(lines) };
}

TextFileCacheState& TextFileCache()
{
    return g_text_cache.State;
}

void ResetTextFileCache()
{
    g_text_cache = {};
}

} // namespace pc
