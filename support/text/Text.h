// Text: the system's one string type. A length-prefixed run of at most
// Capacity single-byte characters (PC character set), held inline so that
// no text ever touches the heap. Positions count from 1, as the system's
// operations are written. Assigning or appending past the capacity cuts the
// result to the capacity.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

template <std::size_t Capacity>
struct Text {
    static_assert(Capacity >= 1 && Capacity <= 255, "a text holds at most 255 characters");

    unsigned char Length = 0;
    char Chars[Capacity] = {};

    static constexpr std::size_t MaxLength = Capacity;

    constexpr Text() = default;
    constexpr Text(const char* s) { Assign(std::string_view(s)); }
    constexpr Text(std::string_view s) { Assign(s); }
    template <std::size_t Other>
    constexpr Text(const Text<Other>& other)
    {
        Assign(other.View());
    }

    constexpr void Assign(std::string_view s)
    {
        std::size_t n = s.size() < Capacity ? s.size() : Capacity;
        for (std::size_t i = 0; i < n; ++i) Chars[i] = s[i];
        Length = static_cast<unsigned char>(n);
    }

    constexpr std::size_t Size() const { return Length; }
    constexpr bool Empty() const { return Length == 0; }
    constexpr bool Full() const { return Length == Capacity; }
    constexpr void Clear() { Length = 0; }

    // The character at 1-based position pos; 0 outside the text.
    constexpr char At(std::size_t pos) const { return pos >= 1 && pos <= Length ? Chars[pos - 1] : '\0'; }

    constexpr std::string_view View() const { return std::string_view(Chars, Length); }

    // Appends one character; returns false (text unchanged) when full.
    constexpr bool Append(char c)
    {
        if (Length == Capacity) return false;
        Chars[Length++] = c;
        return true;
    }

    // Appends as much of s as fits.
    constexpr void Append(std::string_view s)
    {
        for (char c : s)
            if (!Append(c)) return;
    }
    template <std::size_t Other>
    constexpr void Append(const Text<Other>& other)
    {
        Append(other.View());
    }

    // Removes the last character, if any.
    constexpr void DropLast()
    {
        if (Length > 0) --Length;
    }

    // Inserts c before 1-based position pos (1..Length+1); false when full or out of range.
    constexpr bool Insert(std::size_t pos, char c)
    {
        if (Length == Capacity || pos < 1 || pos > std::size_t(Length) + 1) return false;
        for (std::size_t i = Length; i >= pos; --i) Chars[i] = Chars[i - 1];
        Chars[pos - 1] = c;
        ++Length;
        return true;
    }

    // Deletes the character at 1-based position pos; false when there is none.
    constexpr bool Delete(std::size_t pos)
    {
        if (pos < 1 || pos > Length) return false;
        for (std::size_t i = pos; i < Length; ++i) Chars[i - 1] = Chars[i];
        --Length;
        return true;
    }

    friend constexpr bool operator==(const Text& a, std::string_view b) { return a.View() == b; }
    template <std::size_t Other>
    friend constexpr bool operator==(const Text& a, const Text<Other>& b)
    {
        return a.View() == b.View();
    }
};

// The full-size text of 255 characters that every setting and line uses.
using Str = Text<255>;

// At most count characters of text from the 0-based position on; empty when
// position lies past the end. Unlike string_view::substr it never throws, so
// code built on it needs nothing from the C++ run-time library (the shell
// links none).
constexpr std::string_view Slice(std::string_view text, std::size_t position,
                                 std::size_t count = std::string_view::npos)
{
    if (position >= text.size()) return {};
    std::size_t left = text.size() - position;
    return std::string_view(text.data() + position, count < left ? count : left);
}
