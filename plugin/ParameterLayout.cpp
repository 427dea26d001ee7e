/*
 * Builds the host's parameter layout for this deliverable's edition from the shared parameter
 * table. The table's parameters are walked in their listed order, and each one the edition has
 * becomes a framework parameter carrying that edition's default. Numbers get a float parameter
 * with the table's range and a text pair chosen by the parameter's value-text kind, toggles become
 * bool parameters, and choices become two-entry choice parameters.
 */
#include "plugin/RuvaneProcessor.h"

#include "plugin/Edition.h"
#include "plugin/ParameterTable.h"
#include "plugin/ValueText.h"

#include <memory>

namespace
{

namespace params = quillmaren::params;
namespace vt = quillmaren::valuetext;

using juce::AudioParameterFloatAttributes;

// Each set reads back the texts it writes: what a user types into a host's field or a knob's
// box is the kind of text the plug-in shows, so "50%" must mean 50 %, not 50.
template <typename ToText, typename ToValue>
AudioParameterFloatAttributes textAttributes (ToText toText, ToValue toValue)
{
    return AudioParameterFloatAttributes().withStringFromValueFunction (toText).withValueFromStringFunction (toValue);
}

// Framework text, and any value outside the listed kinds, yields default attributes, so the
// framework's own text is shown and read.
AudioParameterFloatAttributes attributesFor (params::ValueText text)
{
    switch (text)
    {
        case params::ValueText::percent:       return textAttributes (vt::percentText, vt::percentValue);
        case params::ValueText::factor:        return textAttributes (vt::factorText, vt::factorValue);
        case params::ValueText::decibel:       return textAttributes (vt::decibelText, vt::decibelValue);
        // Signed decibel text is read back with the plain decibel reader.
        case params::ValueText::signedDecibel: return textAttributes (vt::signedDecibelText, vt::decibelValue);
        case params::ValueText::hertz:         return textAttributes (vt::hertzText, vt::hertzValue);
        case params::ValueText::kilohertz:     return textAttributes (vt::kilohertzText, vt::kilohertzValue);
        case params::ValueText::count:         return textAttributes (vt::countText, vt::countValue);
        case params::ValueText::framework:     break;
    }

    return {};
}

juce::NormalisableRange<float> rangeOf (const params::Range& r)
{
    return { r.start, r.end, r.interval, r.skew };
}

// Every parameter carries version hint 1; hosts that check hints see a stable layout.
std::unique_ptr<juce::RangedAudioParameter> create (const params::Parameter& p, float defaultValue)
{
    const juce::ParameterID id { p.id, 1 };

    switch (p.kind)
    {
        case params::Kind::number:
            return std::make_unique<juce::AudioParameterFloat> (id, p.name, rangeOf (p.range), defaultValue,
                                                                attributesFor (p.text));
        case params::Kind::toggle:
            // A default above one half means on: fbSup's 1.0 gives true, bypass's 0.0 false.
            return std::make_unique<juce::AudioParameterBool> (id, p.name, defaultValue > 0.5f);
        case params::Kind::choice:
            // The default is the choice index: rtaPos in the monitor edition has 1.0, which
            // selects "Monitor World".
            return std::make_unique<juce::AudioParameterChoice> (id, p.name, juce::StringArray { p.choices[0], p.choices[1] },
                                                                 static_cast<int> (defaultValue));
    }

    return {};
}

} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout RuvaneProcessor::createLayout()
{
    const auto edition = quillmaren::currentEdition().engineEdition;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The monitor edition lacks style, collapse and order, so it gets 16 parameters, while front
    // of house gets all 19.
    for (const auto* parameter : params::all)
        if (parameter->isIn (edition))
            layout.add (create (*parameter, parameter->defaultIn (edition)));

    return layout;
}
