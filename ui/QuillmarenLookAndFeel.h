#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Property flags that the editor puts on a text button's properties
// (juce::Component::getProperties) to pick a drawing variant. Only the presence of the key
// matters: its value is never read, so a flag set to false still counts.
//   qmOutline - drawButtonBackground adds a 1-wide accent outline
//   qmSmall   - getTextButtonFont returns the default typeface, plain, height 11
// Usage: button.getProperties().set (qmprops::qmSmall, true);
namespace qmprops
{
inline const juce::Identifier qmOutline { "qmOutline" };
inline const juce::Identifier qmSmall { "qmSmall" };
} // namespace qmprops

// The flat look of every standard control of the editor: knobs, text buttons, the toggle
// button, combo boxes, slider text boxes, pop-up menus and tooltips. Holds no state of its
// own beyond the colour table it amends in its constructor.
class QuillmarenLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuillmarenLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox&) override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillmarenLookAndFeel)
};
