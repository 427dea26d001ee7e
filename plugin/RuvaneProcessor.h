#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/Engine.h"
#include "plugin/AnalysisFifo.h"
#include "plugin/ParameterTable.h"
#include "plugin/vst3client/RealtimeParameterSink.h"

class RuvaneEditor;
struct RuvaneProcessorTestAccess;

// The audio processor that the host talks to. One class serves both editions; the edition
// comes from quillmaren::currentEdition() (see plugin/Edition.h).
class RuvaneProcessor : public juce::AudioProcessor,
                        public quillmaren::vst3client::RealtimeParameterSink
{
public:
    RuvaneProcessor();
    ~RuvaneProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void parameterSetOffMessageThread (int parameterIndex) noexcept override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    juce::AudioProcessorValueTreeState apvts;
    rvdsp::Engine engine;

private:
    // The audio callback's own state, between the public members so that every member keeps
    // its place in the order of construction. Only the audio thread and prepareToPlay write
    // these.

    // The engine's record before any parameter is read: the edition's values for every field.
    rvdsp::Parameters defaultRecord {};

    juce::RangedAudioParameter* bypassParameter = nullptr;

    // Each parameter of the edition, in the processor's order (the table's, less the parameters
    // the edition lacks): its facts in the table, the parameter, and the tree's value of it that
    // the audio reads. Filled at construction; the audio thread and parameterSetOffMessageThread
    // read it.
    struct InUse
    {
        const quillmaren::params::Parameter* facts = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* value = nullptr;
    };
    std::vector<InUse> inUse;

    // The entry of a parameter of the table; null when the edition has no such parameter.
    const InUse* inUseOf (const quillmaren::params::Parameter& facts) const noexcept;

    juce::AudioBuffer<float> dryBuffer;
    float lastTrimGain = 1.0f;

public:
    AnalysisFifo inputFifo;
    AnalysisFifo outputFifo;
    AnalysisFifo rtaFifo;
    std::atomic<bool> rtaActive { false };

private:
    // The editor is this processor's own window: it alone reads and writes the lock flag.
    friend class RuvaneEditor;
    friend struct RuvaneProcessorTestAccess;

    // The editor's lock flag: the property "uiLock" of the state tree, true when absent. Hosts
    // save and restore the state on threads of their own while the editor reads and writes the
    // flag on the message thread; these two share one mutex with getStateInformation and
    // setStateInformation, so that the tree is never copied or replaced while the flag is
    // written. Never called on the audio thread, which does not take that mutex.
    bool isEditorLocked() const;
    void setEditorLocked (bool locked);

    // Gives every child of a copy of the state tree that names a parameter the value in use.
    void writeValuesInUse (juce::ValueTree& state) const;

    // The engine's record for the current block, from the cached parameter values.
    rvdsp::Parameters engineRecord() const noexcept;

    // The steps of processBlock, in the order it takes them.
    void applyInputTrim (float* const* channels, int numCh, int numSamples) noexcept;
    void analyseSidechain (juce::AudioBuffer<float>& buffer, int numSamples);
    void processWet (float* const* channels, int numCh, int numSamples);

    // The value in use of a parameter that the processor applies itself; its default in this
    // edition when the value is not a finite number.
    float ownValue (const quillmaren::params::Parameter& parameter) const noexcept;

    // Guards apvts.state against the editor's lock flag; see isEditorLocked. Recursive, because
    // a restore notifies the parameters' listeners while it holds it, and a listener that asked
    // for the state at once must not deadlock.
    mutable std::recursive_mutex stateMutex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuvaneProcessor)
};
