// The look at a state's text before it is parsed: which texts pass, and that nesting hidden
// behind the parser's own quirks is still seen. Small limits keep the cases readable.
#include "plugin/StateScreen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{

using quillmaren::isAcceptableStateText;
using quillmaren::StateTextLimits;

bool acceptable (const std::string& text, const StateTextLimits& limits)
{
    return isAcceptableStateText (text.data(), text.size(), limits);
}

// Depth 3, four attributes, 4 KB.
StateTextLimits small() { return { 4096, 3, 4 }; }

std::string nested (int depth, const std::string& tag = "a")
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<" + tag + ">";
    for (int i = 0; i < depth; ++i)
        s += "</" + tag + ">";
    return s;
}

struct Case
{
    const char* what;
    std::string text;
};

} // namespace

TEST (StateScreen, MarkupWithinTheLimitsPasses)
{
    const Case cases[] {
        { "three levels", "<a><b><c/></b></a>" },
        { "declaration and root", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <a b=\"1\"/>" },
        { "siblings do not add up", "<a><b/><b></b><b><c/></b><b x='1' y=\"2\"><c></c></b></a>" },
        { "markup inside a comment", "<a><!-- <b><c><d><e> \" ' --></a>" },
        { "markup inside CDATA", "<a><![CDATA[<b><c><d><e> \" ]]></a>" },
        { "markup inside a processing instruction", "<a><?pi <b><c><d><e> \" ?></a>" },
        { "markup inside quoted values", "<a x=\"<b><c><d>'\" y='<b>\"<c><d>'><b/></a>" },
        { "standard entities and character references",
          "<a v=\"&amp;&QUOT;&apos;&lt;&gt;&#60;&#x3c;&#X1F600;\">&lt;b&gt;&#9;</a>" },
        { "spaces around names and equals signs", "< a\n\tx = \"1\"\r\n/>" },
        { "stray closing tags never go below zero", "</x></y></z><a><b><c/></b></a>" },
        { "a zero byte ends the markup", std::string ("<a>", 3) + std::string (1, '\0') + nested (10) },
        { "four attributes", "<a p='1' q='2' r='3' s='4'/>" },
        { "UTF-8 text and values", "<a v=\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4\">\xc3\xa9</a>" },
        { "empty", "" },
        // An unterminated construct ends the input for the parser as well.
        { "unterminated comment", "<a><!-- <b><c><d>" },
        { "unterminated quote", "<a x=\"<b><c><d>" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (acceptable (c.text, small())) << c.what;
}

TEST (StateScreen, RefusesWhatNoGenuineStateHolds)
{
    const Case cases[] {
        { "four levels", "<a><b><c><d/></c></b></a>" },
        { "four levels without closing tags", "<a><b><c><d>" },
        { "five attributes", "<a p='1' q='2' r='3' s='4' t='5'/>" },
        { "a DOCTYPE with entities", "<!DOCTYPE a [<!ENTITY e \"<b><c><d>\">]><a>&e;</a>" },
        { "other declarations", "<a><!ELEMENT a ANY></a>" },
        // The parser skips an unknown entity up to the next ';', across quotes: here it leaves
        // the quote at the '"' that follows ';' and reads the rest as markup.
        { "unknown entity in a value", "<a b=\"&x\" c=';\"><b><c><d>'/>" },
        { "unknown entity in text", "<a>&x<b c=';' \"<c><d><e>\"/></a>" },
        { "entity without a semicolon", "<a>&amp</a>" },
        // A malformed character reference makes the parser skip one character more.
        { "hex reference with a quote", "<a b=\"&#x\"><b><c><d>\"/>" },
        { "decimal reference with letters", "<a>&#1a;</a>" },
        { "hex reference too long", "<a>&#x000000041;</a>" },
        { "reference to zero", "<a>&#0;</a>" },
        { "reference to a surrogate", "<a>&#xD800;</a>" },
        { "reference past U+10FFFF", "<a>&#x110000;</a>" },
        { "empty reference", "<a>&#;</a>" },
        // Inside a tag the parser reports an error and reads the rest of the tag as text.
        { "comment inside a tag", "<a <!-- --> b=\"<b><c><d>\"/>" },
        { "illegal character in a tag", "<a $ b=\"<b><c><d>\"/>" },
        { "value without quotes", "<a b=1/>" },
        { "attribute without a value", "<a b c=\"<b><c><d>\"/>" },
        { "slash without '>'", "<a / b=\"<b><c><d>\">" },
        { "vertical tab in a tag", "<a\vb=\"1\"/>" },
        { "no tag name", "<a>< /b></a>" },
        { "non-ASCII in a name", "<a\xc3\xa9/>" },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (acceptable (c.text, small())) << c.what;
}

TEST (StateScreen, RefusesTextThatIsNotUtf8)
{
    const Case cases[] {
        { "lone lead byte at the very end", "<a v=\"0.5\xc2" },
        { "two-byte lead before ASCII", "<a v=\"\xc3x\"/>" },
        { "three-byte sequence cut short at the end", "<a/>\xe2\x82" },
        { "continuation byte alone", "<a v=\"\x80\"/>" },
        { "overlong slash", "<a v=\"\xc0\xaf\"/>" },
        { "overlong three-byte", "<a v=\"\xe0\x80\xaf\"/>" },
        { "surrogate", "<a v=\"\xed\xa0\x80\"/>" },
        { "past U+10FFFF", "<a v=\"\xf4\x90\x80\x80\"/>" },
        { "byte F5", "<a v=\"\xf5\x80\x80\x80\"/>" },
        { "byte FF", "<a v=\"\xff\"/>" },
        // Every byte counts, also those after a zero byte.
        { "after a zero byte", std::string ("<a/>", 4) + std::string (1, '\0') + "\xc2" },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (acceptable (c.text, small())) << c.what;
}

TEST (StateScreen, SizeAndDepthLimits)
{
    const StateTextLimits limits;
    EXPECT_EQ (limits.maxDepth, 32);
    EXPECT_EQ (limits.maxBytes, 256u * 1024u);

    EXPECT_TRUE (acceptable (nested (32), limits));
    EXPECT_FALSE (acceptable (nested (33), limits));
    EXPECT_FALSE (acceptable (nested (30000), limits)); // 210 KB, under the size limit

    std::string big = "<a v=\"" + std::string (limits.maxBytes - 9, 'x') + "\"/>";
    ASSERT_EQ (big.size(), limits.maxBytes);
    EXPECT_TRUE (acceptable (big, limits));
    big.insert (6, "x");
    EXPECT_FALSE (acceptable (big, limits));

    // Comments that hide a deep document do not hide what follows them.
    const std::string hidden = "<PARAMS><!-- " + nested (100) + " -->" + nested (40) + "</PARAMS>";
    EXPECT_FALSE (acceptable (hidden, limits));
}

TEST (StateScreen, FindsTheTextAsTheFrameworkReadsIt)
{
    auto wrap = [] (const std::string& text, std::uint32_t length, std::uint32_t magic = 0x21324356u)
    {
        std::string b (8, '\0');
        for (int i = 0; i < 4; ++i)
        {
            b[(size_t) i] = (char) (magic >> (8 * i));
            b[(size_t) (4 + i)] = (char) (length >> (8 * i));
        }
        return b + text;
    };

    const char* text = nullptr;
    std::size_t n = 0;

    const auto whole = wrap ("<a/>", 4);
    ASSERT_TRUE (quillmaren::findWrappedStateText (whole.data(), (int) whole.size(), text, n));
    EXPECT_EQ (text, whole.data() + 8);
    EXPECT_EQ (n, 4u);

    const auto longer = wrap ("<a/>", 1000); // only the bytes present
    ASSERT_TRUE (quillmaren::findWrappedStateText (longer.data(), (int) longer.size(), text, n));
    EXPECT_EQ (n, 4u);

    const auto shorter = wrap ("<a/>xyz", 4);
    ASSERT_TRUE (quillmaren::findWrappedStateText (shorter.data(), (int) shorter.size(), text, n));
    EXPECT_EQ (n, 4u);

    for (const auto& bad : { wrap ("<a/>", 0), wrap ("<a/>", 0x80000000u), wrap ("<a/>", 4, 0x21324357u), whole.substr (0, 8) })
        EXPECT_FALSE (quillmaren::findWrappedStateText (bad.data(), (int) bad.size(), text, n));
}
