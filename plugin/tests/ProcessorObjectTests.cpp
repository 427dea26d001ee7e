// The processor object: buses and the layouts it takes, its fixed answers, its value pointers,
// preparation and the dry buffer's storage.
#include "plugin/tests/support/ProcessorTestAccess.h"
#include "plugin/tests/support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{

using Set = juce::AudioChannelSet;

// Builds a layout with the main pair and, only when side has a value, a second input bus;
// std::nullopt gives a layout with one input bus, while Set::disabled() still adds a disabled
// second bus.
juce::AudioProcessor::BusesLayout layoutOf (const Set& in, const Set& out, std::optional<Set> side)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    if (side.has_value())
        l.inputBuses.add (*side);
    l.outputBuses.add (out);
    return l;
}

} // namespace

// Two input buses and one output bus: the main stereo pair plus a mono "RTA" input that starts
// disabled.
TEST (ProcessorObject, BusesAsDeclared)
{
    RuvaneProcessor p;

    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);

    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());

    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());

    EXPECT_EQ (p.getBus (true, 1)->getName(), "RTA");
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), Set::mono());
    EXPECT_FALSE (p.getBus (true, 1)->isEnabledByDefault());
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());

    // Both totals are 2 because the disabled RTA bus adds no channels to the input count.
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorObject, LayoutsAcceptedAndRejected)
{
    const Set off = Set::disabled();
    const Set mono = Set::mono(), stereo = Set::stereo();

    struct Case { const char* what; Set in, out; std::optional<Set> side; bool accepted; };
    // Accepted only when main input and output are the same mono or stereo set and the RTA bus is
    // disabled, absent, mono or stereo; every other main or RTA set is refused.
    const Case cases[] {
        { "mono, RTA off",            mono,   mono,   off,                             true },
        { "mono, RTA mono",           mono,   mono,   mono,                            true },
        { "mono, RTA stereo",         mono,   mono,   stereo,                          true },
        { "stereo, RTA off",          stereo, stereo, off,                             true },
        { "stereo, RTA mono",         stereo, stereo, mono,                            true },
        { "stereo, RTA stereo",       stereo, stereo, stereo,                          true },
        { "stereo, no RTA bus",       stereo, stereo, std::nullopt,                    true },
        { "stereo in, mono out",      stereo, mono,   off,                             false },
        { "mono in, stereo out",      mono,   stereo, off,                             false },
        { "main disabled",            off,    off,    off,                             false },
        { "main disabled, RTA mono",  off,    off,    mono,                            false },
        { "three-channel main",       Set::createLCR(), Set::createLCR(), off,         false },
        { "5.1 main",                 Set::create5point1(), Set::create5point1(), off, false },
        { "stereo, RTA 5.1",          stereo, stereo, Set::create5point1(),            false },
        { "stereo, RTA 3 channels",   stereo, stereo, Set::createLCR(),                false },
        // Sets are compared as channel sets, not by count: two discrete channels are not stereo.
        { "discrete pair main",       Set::discreteChannels (2), Set::discreteChannels (2), off, false },
    };

    // One instance answers every case, and c.what names the failing one in the message.
    RuvaneProcessor p;
    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (layoutOf (c.in, c.out, c.side)), c.accepted) << c.what;
}

// Answers that do not depend on any preparation or parameter: the edition's name, no latency, no
// tail, no MIDI, and a single unnamed program.
TEST (ProcessorObject, FixedAnswers)
{
    RuvaneProcessor p;

    EXPECT_EQ (p.getName(), quillmaren::currentEdition().pluginName);
    EXPECT_EQ (p.getName(), qmtest::isMonitor() ? "Quillmaren Monitor" : "Quillmaren FOH");
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_TRUE (p.getProgramName (7).isEmpty());
    // Choosing program 3 and renaming program 0 change nothing: the current program stays 0 and
    // its name stays empty.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());

    // The host's bypass parameter must be the tree's "bypass" parameter and the one the processor
    // holds itself, not a separate object.
    ASSERT_NE (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
    EXPECT_EQ (p.getBypassParameter(), ProcessorAccess::bypassParameter (p));

    // Latency stays zero after preparation as well.
    p.prepareToPlay (44100.0, 128);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

// These sixteen IDs exist in every edition, and each value pointer must be the tree's own raw
// value pointer, so the processor reads what the tree holds.
TEST (ProcessorObject, ValuePointersFollowTheEdition)
{
    RuvaneProcessor p;

    for (const char* id : { "inTrim", "grab", "ride", "peakResp", "levelResp", "output", "mix", "expDepth", "lfCorner",
                            "hfCorner", "bands", "fbSup", "maxSquash", "bypass", "null", "rtaPos" })
    {
        EXPECT_NE (ProcessorAccess::valueOf (p, id), nullptr) << id;
        EXPECT_EQ (ProcessorAccess::valueOf (p, id), p.apvts.getRawParameterValue (id)) << id;
    }

    // The Monitor edition has no style, collapse or order parameter, so those pointers are null
    // there; the FOH edition binds them like the rest.
    for (const char* id : { "style", "collapse", "order" })
    {
        if (qmtest::isMonitor())
            EXPECT_EQ (ProcessorAccess::valueOf (p, id), nullptr) << id;
        else
            EXPECT_EQ (ProcessorAccess::valueOf (p, id), p.apvts.getRawParameterValue (id)) << id;
    }
}

// State before any preparation: an empty dry buffer, unity trim gain, RTA inactive and zeroed
// analysis FIFOs.
TEST (ProcessorObject, InitialMembers)
{
    RuvaneProcessor p;

    EXPECT_EQ (ProcessorAccess::dryBuffer (p).getNumChannels(), 0);
    EXPECT_EQ (ProcessorAccess::dryBuffer (p).getNumSamples(), 0);
    EXPECT_EQ (ProcessorAccess::lastTrimGain (p), 1.0f);
    EXPECT_FALSE (p.rtaActive.load());

    // Each of the three FIFOs starts with write index 0 and every sample at 0.
    for (const AnalysisFifo* f : { &p.inputFifo, &p.outputFifo, &p.rtaFifo })
    {
        EXPECT_EQ (f->writeIndex.load(), 0u);
        for (const auto& s : f->data)
            ASSERT_EQ (s.load(), 0.0f);
    }

    // The tree's type is "PARAMS", the root tag that state saving writes and restoring expects.
    EXPECT_EQ (p.apvts.state.getType().toString(), "PARAMS");
}

// Preparation gives the dry buffer two channels and exactly the block size in samples.
TEST (ProcessorObject, PreparationSizesTheDryBufferAndKeepsStorageForTheSameSize)
{
    RuvaneProcessor p;

    p.prepareToPlay (48000.0, 256);
    ASSERT_EQ (ProcessorAccess::dryBuffer (p).getNumChannels(), 2);
    ASSERT_EQ (ProcessorAccess::dryBuffer (p).getNumSamples(), 256);
    // The channel pointer is kept to check that preparing again at the same size reuses the same
    // storage.
    const float* storage = ProcessorAccess::dryBuffer (p).getReadPointer (0);

    // A release between the two preparations must not free the buffer's storage.
    p.releaseResources();
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (ProcessorAccess::dryBuffer (p).getReadPointer (0), storage);

    // Growing to 1024 and then shrinking to 64: each time the channel count stays 2 and the sample
    // count follows the new block size.
    p.prepareToPlay (96000.0, 1024);
    EXPECT_EQ (ProcessorAccess::dryBuffer (p).getNumChannels(), 2);
    EXPECT_EQ (ProcessorAccess::dryBuffer (p).getNumSamples(), 1024);

    p.prepareToPlay (96000.0, 64);
    EXPECT_EQ (ProcessorAccess::dryBuffer (p).getNumChannels(), 2);
    EXPECT_EQ (ProcessorAccess::dryBuffer (p).getNumSamples(), 64);
}

// Processing after releaseResources still runs on the preparation made before it.
TEST (ProcessorObject, ProcessesAfterReleaseWithThePreviousPreparation)
{
    auto p = qmtest::makeProcessor();
    juce::AudioBuffer<float> block (2, 512);

    qmtest::fillSignal (block, 0, 0, 2);
    qmtest::process (*p, block);

    p->releaseResources();
    // The output FIFO's index is read after the release, so the check below counts only the second
    // block.
    const auto before = p->outputFifo.writeIndex.load();

    qmtest::fillSignal (block, 512, 0, 2);
    qmtest::process (*p, block);

    // The index grows by exactly the 512 samples of the block, and every output sample is finite.
    EXPECT_EQ (p->outputFifo.writeIndex.load(), before + 512u);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (block.getSample (ch, i)));
}
