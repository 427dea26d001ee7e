#include "plugin/StateScreen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillmaren
{
namespace
{

using Byte = unsigned char;

bool isValidUtf8 (const Byte* s, std::size_t n) noexcept
{
    std::size_t i = 0;

    while (i < n)
    {
        const Byte b = s[i];

        if (b < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        std::uint32_t lowest = 0;
        std::uint32_t code = 0;

        if (b >= 0xc2 && b <= 0xdf)      { extra = 1; lowest = 0x80;    code = b & 0x1fu; }
        else if (b >= 0xe0 && b <= 0xef) { extra = 2; lowest = 0x800;   code = b & 0x0fu; }
        else if (b >= 0xf0 && b <= 0xf4) { extra = 3; lowest = 0x10000; code = b & 0x07u; }
        else
            return false; // a continuation byte without a lead, or a lead that is never valid

        if (n - i <= (std::size_t) extra)
            return false; // the sequence runs past the end of the text

        for (int k = 1; k <= extra; ++k)
        {
            const Byte c = s[i + (std::size_t) k];

            if ((c & 0xc0) != 0x80)
                return false;

            code = (code << 6) | (c & 0x3fu);
        }

        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += (std::size_t) extra + 1;
    }

    return true;
}

// One pass over the markup; see the header for what it follows and what it refuses.
class MarkupScan
{
public:
    MarkupScan (const Byte* text, std::size_t n, const StateTextLimits& l) noexcept
        : p (text), end (text + n), limits (l)
    {
        // The parser reads a zero-terminated string: nothing after a zero byte is markup.
        if (const void* zero = std::memchr (text, 0, n))
            end = static_cast<const Byte*> (zero);
    }

    bool run() noexcept
    {
        while (p < end)
        {
            const Byte c = *p;

            if (c == '&')
            {
                if (! skipEntity())
                    return false;
            }
            else if (c != '<')
            {
                ++p;
            }
            else if (startsWith ("<!--"))
            {
                skipPast (4, "-->");
            }
            else if (startsWith ("<![CDATA["))
            {
                skipPast (9, "]]>");
            }
            else if (startsWith ("<?"))
            {
                skipPast (2, "?>");
            }
            else if (startsWith ("<!"))
            {
                return false; // a DOCTYPE (with entity definitions) or worse
            }
            else if (startsWith ("</"))
            {
                // The parser ends the current element at the first '>', whatever the name.
                depth = std::max (0, depth - 1);
                skipPast (2, ">");
            }
            else if (! scanTag())
            {
                return false;
            }
        }

        return true;
    }

private:
    static bool isSpace (Byte c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameChar (Byte c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static bool isHexDigit (Byte c) noexcept
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    static int hexValue (Byte c) noexcept
    {
        return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    }

    bool startsWith (const char* s) const noexcept
    {
        const std::size_t len = std::strlen (s);
        return (std::size_t) (end - p) >= len && std::memcmp (p, s, len) == 0;
    }

    bool startsWithIgnoringCase (const char* s) const noexcept
    {
        const std::size_t len = std::strlen (s);
        if ((std::size_t) (end - p) < len)
            return false;
        for (std::size_t i = 0; i < len; ++i)
            if ((p[i] | 0x20) != (Byte) s[i])
                return false;
        return true;
    }

    // Moves past the terminator that follows the opening; to the end when there is none (the
    // parser then runs out of input there as well).
    void skipPast (std::size_t openingLength, const char* terminator) noexcept
    {
        p += openingLength;
        const std::size_t len = std::strlen (terminator);

        for (; (std::size_t) (end - p) >= len; ++p)
        {
            if (std::memcmp (p, terminator, len) == 0)
            {
                p += len;
                return;
            }
        }

        p = end;
    }

    void skipSpaces() noexcept
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    void skipName() noexcept
    {
        while (p < end && isNameChar (*p))
            ++p;
    }

    // At '&'. The parser skips an unknown entity up to the next ';', across quotes and tags,
    // and a malformed character reference by one character more than it read: only the forms
    // whose extent is plain are accepted.
    bool skipEntity() noexcept
    {
        ++p;

        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (name))
            {
                p += std::strlen (name);
                return true;
            }
        }

        if (p >= end || *p != '#')
            return false;

        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;

        const int maxDigits = hex ? 8 : 12;
        int digits = 0;
        std::uint64_t code = 0;

        while (p < end && *p != ';')
        {
            const Byte c = *p;

            if (hex ? ! isHexDigit (c) : ! (c >= '0' && c <= '9'))
                return false;
            if (++digits > maxDigits)
                return false;

            code = code * (hex ? 16u : 10u) + (std::uint64_t) (hex ? hexValue (c) : c - '0');
            ++p;
        }

        if (p >= end || digits == 0)
            return false;

        ++p; // the ';'
        return code >= 1 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
    }

    // At '<' of a start tag: the name, the attributes, then '>' (the element stays open) or
    // "/>". Anything else in a tag is refused: the parser would report it and go on reading the
    // rest of the tag as text.
    bool scanTag() noexcept
    {
        ++p;
        skipSpaces();

        if (p < end && ! isNameChar (*p))
            return false;

        skipName();

        if (++depth > limits.maxDepth)
            return false;

        int attributes = 0;

        for (;;)
        {
            skipSpaces();

            if (p >= end)
                return true;

            const Byte c = *p;

            if (c == '>')
            {
                ++p;
                return true;
            }

            if (c == '/')
            {
                if (end - p < 2 || p[1] != '>')
                    return end - p < 2;

                p += 2;
                --depth;
                return true;
            }

            if (! isNameChar (c))
                return false;

            if (++attributes > limits.maxAttributesPerElement)
                return false;

            skipName();
            skipSpaces();

            if (p >= end)
                return true;
            if (*p != '=')
                return false;

            ++p;
            skipSpaces();

            if (p >= end)
                return true;

            const Byte quote = *p;
            if (quote != '"' && quote != '\'')
                return false;

            ++p;

            while (p < end && *p != quote)
            {
                if (*p == '&')
                {
                    if (! skipEntity())
                        return false;
                }
                else
                {
                    ++p;
                }
            }

            if (p >= end)
                return true;

            ++p; // the closing quote
        }
    }

    const Byte* p;
    const Byte* end;
    const StateTextLimits& limits;
    int depth = 0;
};

} // namespace

bool isAcceptableStateText (const char* text, std::size_t numBytes, const StateTextLimits& limits) noexcept
{
    if (numBytes > limits.maxBytes)
        return false;

    if (numBytes == 0)
        return true;

    const auto* bytes = reinterpret_cast<const Byte*> (text);

    return isValidUtf8 (bytes, numBytes) && MarkupScan (bytes, numBytes, limits).run();
}

bool findWrappedStateText (const void* data, int sizeInBytes, const char*& text, std::size_t& numBytes) noexcept
{
    constexpr std::uint32_t magic = 0x21324356; // "VC2!"

    if (data == nullptr || sizeInBytes <= 8)
        return false;

    const auto* b = static_cast<const Byte*> (data);
    auto readLe32 = [b] (int at)
    {
        return (std::uint32_t) b[at] | (std::uint32_t) b[at + 1] << 8 | (std::uint32_t) b[at + 2] << 16
             | (std::uint32_t) b[at + 3] << 24;
    };

    if (readLe32 (0) != magic)
        return false;

    const auto length = (std::int32_t) readLe32 (4);

    if (length <= 0)
        return false;

    text = reinterpret_cast<const char*> (b + 8);
    numBytes = (std::size_t) std::min (sizeInBytes - 8, (int) length);
    return true;
}

} // namespace quillmaren
