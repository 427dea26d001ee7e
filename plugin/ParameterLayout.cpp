#include "plugin/RuvaneProcessor.h"

#include "plugin/Edition.h"
#include "plugin/ValueText.h"

#include <memory>

namespace
{

using juce::AudioParameterBool;
using juce::AudioParameterChoice;
using juce::AudioParameterFloat;
using juce::AudioParameterFloatAttributes;
using juce::NormalisableRange;
using juce::ParameterID;

// Every parameter carries version hint 1; hosts that check hints see a stable layout.
ParameterID pid (const char* id) { return ParameterID { id, 1 }; }

// The skews put a chosen value at the middle of the travel (ln 0.5 / ln of its proportion):
// 0.1 for "grab", 1.0 for the two response factors, 10 kHz for the window end.
constexpr float grabSkew     = 0.30102998f;
constexpr float responseSkew = 0.43067655f;
constexpr float hfCornerSkew = 0.63092977f;

struct Defaults
{
    float grab, ride, expDepth, maxSquash;
    int rtaPos;
};

constexpr Defaults fohDefaults     { 0.6f,  0.5f, 10.0f, 14.0f, 0 };
constexpr Defaults monitorDefaults { 0.35f, 0.4f, 6.0f,  9.0f,  1 };

} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout RuvaneProcessor::createLayout()
{
    namespace vt = quillmaren::valuetext;

    const auto& edition = quillmaren::currentEdition();
    const bool foh = ! edition.isMonitor();
    const Defaults& d = foh ? fohDefaults : monitorDefaults;

    // Each set reads back the texts it writes: what a user types into a host's field or a
    // knob's box is the kind of text the plug-in shows, so "50%" must mean 50 %, not 50.
    const auto attributes = [] (auto toText, auto toValue)
    {
        return AudioParameterFloatAttributes().withStringFromValueFunction (toText).withValueFromStringFunction (toValue);
    };

    const auto percent       = attributes (vt::percentText, vt::percentValue);
    const auto factor        = attributes (vt::factorText, vt::factorValue);
    const auto decibel       = attributes (vt::decibelText, vt::decibelValue);
    const auto signedDecibel = attributes (vt::signedDecibelText, vt::decibelValue);
    const auto hertz         = attributes (vt::hertzText, vt::hertzValue);
    const auto kilohertz     = attributes (vt::kilohertzText, vt::kilohertzValue);
    const auto count         = attributes (vt::countText, vt::countValue);

    const NormalisableRange<float> trimRange     { -12.0f, 12.0f, 0.1f, 1.0f };
    const NormalisableRange<float> amountRange   { 0.0f, 1.0f, 0.001f, 1.0f };
    const NormalisableRange<float> responseRange { 0.25f, 4.0f, 0.0f, responseSkew };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<AudioParameterFloat> (pid ("inTrim"), "Input Trim", trimRange, 0.0f, signedDecibel));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("grab"), "Peak Control",
                                                       NormalisableRange<float> { 0.0f, 1.0f, 0.001f, grabSkew },
                                                       d.grab, percent));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("ride"), "Level Control", amountRange, d.ride, percent));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("peakResp"), "Peak Response", responseRange, 1.0f, factor));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("levelResp"), "Level Response", responseRange, 1.0f, factor));

    if (foh)
    {
        layout.add (std::make_unique<AudioParameterFloat> (pid ("style"), "Grit", amountRange, 0.25f, percent));
        layout.add (std::make_unique<AudioParameterFloat> (pid ("collapse"), "Collapse", amountRange, 0.0f, percent));
    }

    layout.add (std::make_unique<AudioParameterFloat> (pid ("output"), "Output", trimRange, 0.0f, signedDecibel));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("mix"), "Mix", amountRange, 1.0f, percent));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("expDepth"), "Bleed Guard",
                                                       NormalisableRange<float> { 0.0f, 24.0f, 0.1f, 1.0f },
                                                       d.expDepth, decibel));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("lfCorner"), "Window Start",
                                                       NormalisableRange<float> { 60.0f, 250.0f, 1.0f, 1.0f },
                                                       100.0f, hertz));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("hfCorner"), "Window End",
                                                       NormalisableRange<float> { 5000.0f, 20000.0f, 10.0f, hfCornerSkew },
                                                       8000.0f, kilohertz));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("bands"), "Resolution",
                                                       NormalisableRange<float> { 8.0f, 128.0f, 1.0f, 1.0f },
                                                       48.0f, count));
    layout.add (std::make_unique<AudioParameterBool> (pid ("fbSup"), "Feedback Guard", true));
    layout.add (std::make_unique<AudioParameterFloat> (pid ("maxSquash"), "Max Squash",
                                                       NormalisableRange<float> { 6.0f, 24.0f, 0.1f, 1.0f },
                                                       d.maxSquash, decibel));

    if (foh)
        layout.add (std::make_unique<AudioParameterChoice> (pid ("order"), "Order",
                                                            juce::StringArray { "Peak > Level", "Level > Peak" }, 0));

    layout.add (std::make_unique<AudioParameterBool> (pid ("bypass"), "Bypass", false));
    layout.add (std::make_unique<AudioParameterBool> (pid ("null"), "Null Test", false));
    layout.add (std::make_unique<AudioParameterChoice> (pid ("rtaPos"), "RTA Position",
                                                        juce::StringArray { "FOH", "Monitor World" }, d.rtaPos));

    return layout;
}
