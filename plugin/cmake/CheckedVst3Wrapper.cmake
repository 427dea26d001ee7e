# JUCE 7's VST 3 client has faults that the plug-in cannot work around from its own code, so the
# bundles compile a checked copy of it. At configure time this takes JUCE's juce_VST3_Wrapper.cpp
# and juce_VST3Common.h, points the wrapper's relative includes at the module include path (and
# its juce_VST3Common.h include at the checked copy beside it), inserts the checks below, and
# writes the results into the build folder. The plug-in targets compile that copy instead of the
# module's interface source. Every insertion sits at an anchor that must occur exactly once:
# configuration stops if JUCE's text has moved on.
#
# - State trailer: the client trusts the private-data length in the trailer of a state blob; a
#   length larger than the blob makes its size arithmetic wrap, so the processor receives a
#   wrong size (an out-of-bounds read, or a normal-looking state that gets applied).
# - Class index: the factory's getClassInfo, getClassInfo2 and getClassInfoUnicode index their
#   class array unchecked; an index past the classes (or negative) reads past it and crashes
#   the host. They answer kInvalidArgument.
# - Long blocks: the channels are copied into scratch buffers sized for the block size given at
#   setupProcessing before processBlock runs; a longer block overran them. Such a block is now
#   processed in slices of the prepared size, on offsets into the host's own buffers, each slice
#   with the parameter changes that fall into it.
# - Allocation per block: the input mapping loop copied each bus's channel mapping (which holds
#   a std::vector) on the audio thread; it takes a reference now.

# Replaces the one occurrence of `anchor` in the variable named by text_var with `replacement`;
# stops configuring unless the anchor occurs exactly once.
function(qm_replace_once text_var anchor replacement what)
  string(FIND "${${text_var}}" "${anchor}" first_at)
  if(first_at EQUAL -1)
    message(FATAL_ERROR "JUCE's VST 3 client has changed: ${what} not found")
  endif()
  string(FIND "${${text_var}}" "${anchor}" last_at REVERSE)
  if(NOT first_at EQUAL last_at)
    message(FATAL_ERROR "JUCE's VST 3 client has changed: ${what} occurs more than once")
  endif()
  string(REPLACE "${anchor}" "${replacement}" result "${${text_var}}")
  set(${text_var} "${result}" PARENT_SCOPE)
endfunction()

function(qm_checked_vst3_wrapper out_var)
  if(NOT TARGET juce_audio_plugin_client_VST3)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 is not defined: load JUCE first")
  endif()

  get_target_property(module_path juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
  set(original "${module_path}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
  if(NOT EXISTS "${original}")
    message(FATAL_ERROR "JUCE's VST 3 client not found at ${original}")
  endif()

  # The interface target carries one unit per plug-in format, each compiled only for its own
  # format; the VST 3 one does nothing but include the wrapper. It must be there exactly once,
  # or the substitution below would drop or duplicate something.
  get_target_property(client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
  set(vst3_unit "${module_path}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
  list(FILTER client_sources EXCLUDE REGEX "^$")
  list(FIND client_sources "${vst3_unit}" vst3_unit_at)
  if(vst3_unit_at EQUAL -1)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 does not compile ${vst3_unit}: ${client_sources}")
  endif()
  file(READ "${vst3_unit}" vst3_unit_text)
  string(REGEX MATCHALL "#include [^\n]*" vst3_unit_includes "${vst3_unit_text}")
  if(NOT vst3_unit_includes STREQUAL "#include \"VST3/juce_VST3_Wrapper.cpp\"")
    message(FATAL_ERROR "${vst3_unit} does more than include the wrapper: ${vst3_unit_includes}")
  endif()
  list(REMOVE_ITEM client_sources "${vst3_unit}")

  file(READ "${original}" text)

  # Relative includes would resolve against the build folder; use the module include path.
  string(REGEX MATCHALL "#include \"\\.\\./utility/[A-Za-z_]+\\.h\"" relative_includes "${text}")
  if(NOT relative_includes)
    message(FATAL_ERROR "No relative utility includes found in ${original}")
  endif()
  string(REGEX REPLACE "#include \"\\.\\./utility/([A-Za-z_]+\\.h)\""
                       "#include <juce_audio_plugin_client/utility/\\1>" text "${text}")
  if(text MATCHES "#include \"\\.\\./")
    message(FATAL_ERROR "${original} has relative includes that this patch does not handle")
  endif()

  set(original_common "${module_path}/juce_audio_processors/format_types/juce_VST3Common.h")
  if(NOT EXISTS "${original_common}")
    message(FATAL_ERROR "JUCE's VST 3 common header not found at ${original_common}")
  endif()
  file(READ "${original_common}" common)
  if(common MATCHES "#include")
    message(FATAL_ERROR "${original_common} includes other files now; its checked copy cannot stand beside the wrapper")
  endif()

  # ---- State trailer --------------------------------------------------------------------------
  # The trailer is a 64-bit zero, the private data, its 64-bit length and the identifier: a blob
  # shorter than that, or a length that does not fit in front of it, is not a state of ours.
  set(anchor "                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);")
  set(insert [==[
                // Quillmaren: refuse a trailer whose private-data length does not fit the blob
                // (the subtraction below would wrap and hand on a wrong size).
                {
                    const auto trailerSize = (uint64) (sizeof (uint64) + sizeof (uint64) + jucePrivDataIdentifierSize);

                    if (size < trailerSize || privateDataSize > size - trailerSize)
                        return;
                }

]==])
  qm_replace_once(text "${anchor}" "${insert}${anchor}" "the private-data size arithmetic")

  # ---- Class index ----------------------------------------------------------------------------
  set(anchor [==[
            zerostruct (*info);

            if (auto& entry = classes[(size_t) index])
]==])
  qm_replace_once(text "${anchor}" [==[
            zerostruct (*info);

            // Quillmaren: an index outside the class list is the host's error, not a crash.
            if (! isPositiveAndBelow (index, (Steinberg::int32) classes.size()))
                return kInvalidArgument;

            if (auto& entry = classes[(size_t) index])
]==] "the class lookup of getClassInfo/getClassInfo2")

  set(anchor [==[
            if (auto& entry = classes[(size_t) index])
            {
                memcpy (info, &entry->infoW, sizeof (PClassInfoW));
]==])
  qm_replace_once(text "${anchor}" [==[
            // Quillmaren: an index outside the class list is the host's error, not a crash.
            if (! isPositiveAndBelow (index, (Steinberg::int32) classes.size()))
                return kInvalidArgument;

            if (auto& entry = classes[(size_t) index])
            {
                memcpy (info, &entry->infoW, sizeof (PClassInfoW));
]==] "the class lookup of getClassInfoUnicode")

  # ---- Allocation per block -------------------------------------------------------------------
  qm_replace_once(common "            const auto mapping = map[busIndex];"
                         "            const auto& mapping = map[busIndex];  // Quillmaren: no copy (and no allocation) per block"
                         "the input mapping copy in juce_VST3Common.h")
  qm_replace_once(text "#include <juce_audio_processors/format_types/juce_VST3Common.h>"
                       "#include \"juce_VST3Common_checked.h\""
                       "the include of juce_VST3Common.h")

  # ---- Long blocks ----------------------------------------------------------------------------
  set(anchor "        bufferMapper.prepare (bufferSize);\n")
  qm_replace_once(text "${anchor}" "${anchor}        qmPreparedBlockSize = bufferSize;\n"
                  "the buffer mapper's preparation")

  set(anchor [==[
        if (data.inputParameterChanges != nullptr)
            processParameterChanges (*data.inputParameterChanges);
]==])
  qm_replace_once(text "${anchor}" [==[
        // Quillmaren: a block longer than the prepared size is processed in slices further
        // down, each slice with the parameter changes that fall into it.
        const bool qmSliced = data.numSamples > qmPreparedBlockSize;

        if (data.inputParameterChanges != nullptr && ! qmSliced)
            processParameterChanges (*data.inputParameterChanges);
]==] "the parameter changes in process")

  set(anchor [==[
            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);
]==])
  set(insert [==[
            if (qmSliced)
            {
                if      (processSetup.symbolicSampleSize == Vst::kSample32) qmProcessInSlices<float>  (data);
                else if (processSetup.symbolicSampleSize == Vst::kSample64) qmProcessInSlices<double> (data);
            }
            else
]==])
  qm_replace_once(text "${anchor}" "${insert}${anchor}" "the audio dispatch in process")

  set(anchor "    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override\n")
  set(insert [==[
    // Quillmaren: the buffer mapper's scratch channels hold the block size given at preparation,
    // so a longer block (a host error that must not become memory damage) is processed in
    // slices of that size. Each slice sees the host's own channel buffers at an offset, so
    // nothing is copied or allocated here; the pointer tables are members. Each parameter
    // change is applied in front of the slice that holds its sample offset, as if the host
    // had sent prepared-size blocks.
    static_assert (! JucePlugin_WantsMidiInput && ! JucePlugin_ProducesMidiOutput,
                   "slicing long blocks does not split MIDI events");
   #if JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS
    #error "slicing long blocks does not split MIDI controller parameters"
   #endif

    static constexpr Steinberg::int32 qmMaxSliceBuses = 16;
    static constexpr size_t qmMaxSliceChannels = 256;

    template <typename FloatType>
    struct QmSliceBuses
    {
        std::array<Vst::AudioBusBuffers, (size_t) qmMaxSliceBuses> buses {};
        std::array<FloatType*, qmMaxSliceChannels> channels {};

        // Points the slice's buses 'offset' samples into the host's; false when the host's
        // buses do not fit the tables.
        bool point (Vst::AudioBusBuffers* host, Steinberg::int32 numBuses, int offset, Vst::AudioBusBuffers*& sliceBuses)
        {
            sliceBuses = host;

            if (host == nullptr || numBuses <= 0)
                return true;

            if (numBuses > qmMaxSliceBuses)
                return false;

            size_t used = 0;

            for (Steinberg::int32 b = 0; b < numBuses; ++b)
            {
                auto& bus = buses[(size_t) b];
                bus = host[b];
                auto* hostChannels = getAudioBusPointer (detail::Tag<FloatType>{}, host[b]);

                if (hostChannels == nullptr || bus.numChannels <= 0)
                    continue;

                const auto numChannels = (size_t) bus.numChannels;

                if (numChannels > qmMaxSliceChannels - used)
                    return false;

                for (size_t c = 0; c < numChannels; ++c)
                    channels[used + c] = hostChannels[c] != nullptr ? hostChannels[c] + offset : nullptr;

                getAudioBusPointer (detail::Tag<FloatType>{}, bus) = channels.data() + used;
                used += numChannels;
            }

            sliceBuses = buses.data();
            return true;
        }
    };

    int qmPreparedBlockSize = 0;
    QmSliceBuses<float>  qmFloatSliceInputs,  qmFloatSliceOutputs;
    QmSliceBuses<double> qmDoubleSliceInputs, qmDoubleSliceOutputs;

    auto& qmSliceInputs  (detail::Tag<float>)  { return qmFloatSliceInputs; }
    auto& qmSliceInputs  (detail::Tag<double>) { return qmDoubleSliceInputs; }
    auto& qmSliceOutputs (detail::Tag<float>)  { return qmFloatSliceOutputs; }
    auto& qmSliceOutputs (detail::Tag<double>) { return qmDoubleSliceOutputs; }

    template <typename FloatType>
    void qmProcessInSlices (Vst::ProcessData& data)
    {
        auto& inputs  = qmSliceInputs  (detail::Tag<FloatType>{});
        auto& outputs = qmSliceOutputs (detail::Tag<FloatType>{});

        const auto total = (int) data.numSamples;
        const auto sliceSize = qmPreparedBlockSize;
        const auto blockContext = processContext;

        for (int start = 0; start < total; start += jmax (1, sliceSize))
        {
            const auto length = jmin (sliceSize, total - start);

            auto slice = data;
            slice.numSamples = length;
            slice.inputParameterChanges = nullptr;
            slice.outputParameterChanges = nullptr;
            slice.inputEvents = nullptr;
            slice.outputEvents = nullptr;

            // Nothing was prepared, or the host's buses are beyond any layout of the plug-in:
            // the block cannot be processed, so it is answered with silence.
            if (sliceSize <= 0
                || ! inputs.point (data.inputs, data.numInputs, start, slice.inputs)
                || ! outputs.point (data.outputs, data.numOutputs, start, slice.outputs))
            {
                if (data.inputParameterChanges != nullptr)
                    processParameterChanges (*data.inputParameterChanges);

                qmClearOutputs<FloatType> (data);
                return;
            }

            qmMoveContext (blockContext, start);
            midiBuffer.clear();

            if (data.inputParameterChanges != nullptr)
                qmApplyParameterChanges (*data.inputParameterChanges, start, start + length, total);

            processAudio<FloatType> (slice);
        }
    }

    // Applies, of each parameter's changes, the last one whose sample offset lies in
    // [start, end); offsets before the block count for its first sample, offsets past it
    // for its last.
    void qmApplyParameterChanges (Vst::IParameterChanges& paramChanges, int start, int end, int total)
    {
        const auto clamped = [total] (Steinberg::int32 offset) { return jlimit (0, total - 1, (int) offset); };
        const auto numParamsChanged = paramChanges.getParameterCount();

        for (Steinberg::int32 i = 0; i < numParamsChanged; ++i)
        {
            auto* queue = paramChanges.getParameterData (i);

            if (queue == nullptr)
                continue;

            const auto vstParamID = queue->getParameterId();
            const auto numPoints  = queue->getPointCount();

            bool found = false;
            double latest = 0.0;

            for (Steinberg::int32 point = 0; point < numPoints; ++point)
            {
                Steinberg::int32 offset = 0;
                double value = 0.0;

                if (queue->getPoint (point, offset, value) == kResultTrue && clamped (offset) >= start && clamped (offset) < end)
                {
                    found = true;
                    latest = value;
                }
            }

            if (found)
                if (auto* param = comPluginInstance->getParamForVSTParamID (vstParamID))
                    setValueAndNotifyIfChanged (*param, (float) latest);
        }
    }

    // The host's transport, moved on to a slice that starts 'offset' samples into the block.
    void qmMoveContext (const Vst::ProcessContext& blockContext, int offset)
    {
        processContext = blockContext;

        if (offset == 0)
            return;

        const auto rate = processContext.sampleRate > 0.0 ? processContext.sampleRate : processSetup.sampleRate;
        const auto seconds = rate > 0.0 ? offset / rate : 0.0;

        processContext.projectTimeSamples += offset;

        if ((processContext.state & Vst::ProcessContext::kContTimeValid) != 0)
            processContext.continousTimeSamples += offset;

        if ((processContext.state & Vst::ProcessContext::kSystemTimeValid) != 0)
            processContext.systemTime += (Steinberg::int64) (seconds * 1.0e9);

        if ((processContext.state & Vst::ProcessContext::kProjectTimeMusicValid) != 0
            && (processContext.state & Vst::ProcessContext::kTempoValid) != 0)
            processContext.projectTimeMusic += seconds * processContext.tempo / 60.0;
    }

    template <typename FloatType>
    static void qmClearOutputs (Vst::ProcessData& data)
    {
        if (data.outputs == nullptr)
            return;

        for (Steinberg::int32 b = 0; b < data.numOutputs; ++b)
            if (auto* channels = getAudioBusPointer (detail::Tag<FloatType>{}, data.outputs[b]))
                for (Steinberg::int32 c = 0; c < data.outputs[b].numChannels; ++c)
                    if (channels[c] != nullptr)
                        FloatVectorOperations::clear (channels[c], (int) data.numSamples);
    }

    //==============================================================================
]==])
  qm_replace_once(text "${anchor}" "${insert}${anchor}" "getProcessContextRequirements")

  set(patched "${CMAKE_CURRENT_BINARY_DIR}/juce_VST3_Wrapper_checked.cpp")
  set(patched_common "${CMAKE_CURRENT_BINARY_DIR}/juce_VST3Common_checked.h")
  # Written through scratch files so that an unchanged result keeps its time stamp.
  file(WRITE "${patched}.new" "${text}")
  configure_file("${patched}.new" "${patched}" COPYONLY)
  file(WRITE "${patched_common}.new" "${common}")
  configure_file("${patched_common}.new" "${patched_common}" COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${original_common}")

  # The plug-in targets compile the checked copy instead of the module's VST 3 unit.
  set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${client_sources}")

  set(${out_var} "${patched}" PARENT_SCOPE)
endfunction()
