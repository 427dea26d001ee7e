#pragma once

// A look at a state's XML text before the framework's parser sees it. The parser recurses once
// per nesting level, with no limit but the thread's stack, and reads past the end of a text
// that stops inside a multi-byte UTF-8 sequence. A host hands us whatever a project or preset
// file holds, so text that no genuine state comes near is refused before it is parsed.
//
// A genuine state is a few kilobytes of ASCII, two elements deep: a root with one child per
// parameter. The limits below leave a wide margin above that.

#include <cstddef>

namespace quillmaren
{

struct StateTextLimits
{
    std::size_t maxBytes = 256 * 1024;
    int maxDepth = 32;                 // elements open at once, the root included
    int maxAttributesPerElement = 64;
};

// True when the text is valid UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past
// U+10FFFF), within the size limit, and its markup stays within the depth and attribute limits.
//
// The markup check is one pass over the bytes that follows the framework parser's grammar
// wherever a text is acceptable: comments, CDATA sections, processing instructions and quoted
// attribute values are skipped as the parser skips them, so '<' inside them is not counted.
// Wherever the parser would report an error and carry on in a different place than this scan
// (text inside a tag that is not an attribute, an entity that is not one of the five named ones
// or a plain character reference, a DOCTYPE and its entity definitions), the text is refused:
// no genuine state has any of that. The parser stops at a zero byte; so does the markup check,
// while the UTF-8 check covers every byte.
bool isAcceptableStateText (const char* text, std::size_t numBytes, const StateTextLimits& limits = {}) noexcept;

// The XML text inside the framework's binary state wrapping (magic, 32-bit length, text), as
// juce::AudioProcessor::getXmlFromBinary will read it: false when the wrapping is not there.
bool findWrappedStateText (const void* data, int sizeInBytes, const char*& text, std::size_t& numBytes) noexcept;

} // namespace quillmaren
