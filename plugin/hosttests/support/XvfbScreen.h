#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>

namespace qmhost
{

// The virtual display's screen, which Xvfb keeps in an XWD file (-fbdir): the plug-in draws
// into its own X window, so only the screen shows what it drew.
class Screen
{
public:
    explicit Screen (juce::File xwdFile) : file (std::move (xwdFile)) {}

    bool read()
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data) || data.getSize() < 100)
            return false;
        auto be32 = [&data] (size_t word)
        {
            const auto* b = static_cast<const juce::uint8*> (data.getData()) + word * 4;
            return (juce::uint32) b[0] << 24 | (juce::uint32) b[1] << 16 | (juce::uint32) b[2] << 8 | b[3];
        };
        const auto headerSize = be32 (0);
        width = (int) be32 (4);
        height = (int) be32 (5);
        const auto bitsPerPixel = be32 (11);
        bytesPerLine = (int) be32 (12);
        const auto colourMapEntries = be32 (19);
        if (bitsPerPixel != 32 || be32 (7) != 0) // 32-bit pixels, least significant byte first
            return false;
        offset = headerSize + colourMapEntries * 12;
        pixels = std::move (data);
        return offset + (size_t) bytesPerLine * (size_t) height <= pixels.getSize();
    }

    juce::Colour at (int x, int y) const
    {
        const auto* p = static_cast<const juce::uint8*> (pixels.getData()) + offset + (size_t) y * (size_t) bytesPerLine + (size_t) x * 4;
        return juce::Colour (p[2], p[1], p[0]);
    }

    juce::Image image (juce::Rectangle<int> area) const
    {
        juce::Image img (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                img.setPixelAt (x, y, at (area.getX() + x, area.getY() + y));
        return img;
    }

    // The editor's knob rows, with the editor at the screen's top left: they lie below the
    // analyser, the one part of the editor that moves by itself.
    static juce::Rectangle<int> editorKnobRows() { return { 0, 334, 860, 258 }; }

private:
    juce::File file;
    juce::MemoryBlock pixels;
    size_t offset = 0;
    int width = 0, height = 0, bytesPerLine = 0;
};

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

} // namespace qmhost
