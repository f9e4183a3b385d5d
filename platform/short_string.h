/*
 * Stores a text in place, as a character array and a length byte, without using the heap.
 * Assignment and appending both stop at the capacity and report nothing, so a caller that must
 * know about a cut has to compare lengths itself. Reading, converting and comparing go through
 * View, which covers only the first m_length characters.
 */
#pragma once
// A text of fixed capacity with the rules of the original string type: it holds at most
// Capacity characters (code page 437 bytes) and assigning a longer text cuts it silently.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

template <size_t Capacity> class ShortString {
    // The upper limit is what the one-byte m_length can count.
    static_assert(Capacity >= 1 && Capacity <= 255);

public:
    constexpr ShortString() = default;
    constexpr ShortString(std::string_view text) { Assign(text); }
    constexpr ShortString(const char* text) { Assign(std::string_view(text)); }
    // Copies between capacities and cuts where needed: "abcd" put into a capacity of 3 becomes
    // "abc".
    template <size_t Other> constexpr ShortString(const ShortString<Other>& other)
    {
        Assign(other.View());
    }

    constexpr ShortString& operator=(std::string_view text)
    {
        Assign(text);
        return *this;
    }

    constexpr ShortString& operator=(const char* text) { return *this = std::string_view(text); }

    constexpr void Assign(std::string_view text)
    {
        m_length = static_cast<uint8_t>(text.size() < Capacity ? text.size() : Capacity);
        for (size_t i = 0; i < m_length; ++i)
            m_chars[i] = text[i];
    }

    // Appends as much of text as fits.
    constexpr ShortString& operator+=(std::string_view text)
    {
        for (char c : text) {
            if (m_length == Capacity)
                break;
            m_chars[m_length++] = c;
        }
        return *this;
    }
    constexpr ShortString& operator+=(char c) { return *this += std::string_view(&c, 1); }

    constexpr std::string_view View() const { return { m_chars.data(), m_length }; }
    constexpr operator std::string_view() const { return View(); }
    std::string Str() const { return std::string(View()); }

    constexpr size_t Length() const { return m_length; }
    constexpr bool Empty() const { return m_length == 0; }
    static constexpr size_t capacity() { return Capacity; }
    // Moves only the end of the text. Growing it uncovers what the array holds there: zeros, or
    // characters left from a longer text.
    constexpr void SetLength(size_t n)
    {
        m_length = static_cast<uint8_t>(n < Capacity ? n : Capacity);
    }

    constexpr char& operator[](size_t i) { return m_chars[i]; }
    constexpr char operator[](size_t i) const { return m_chars[i]; }
    // No terminating zero is kept, so use it together with Length. Writing through it does not
    // change the length.
    constexpr char* Data() { return m_chars.data(); }
    constexpr const char* Data() const { return m_chars.data(); }

    friend constexpr bool operator==(const ShortString& a, std::string_view b)
    {
        return a.View() == b;
    }

private:
    std::array<char, Capacity> m_chars {};
    uint8_t m_length = 0;
};

// Capacity plays no part: equal texts in a 127 and a 255 compare equal.
template <size_t A, size_t B>
constexpr bool operator==(const ShortString<A>& a, const ShortString<B>& b)
{
    return a.View() == b.View();
}

// File names and paths are texts of 127.
using PathString = ShortString<127>;
using String255 = ShortString<255>;

} // namespace pc
