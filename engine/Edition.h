#pragma once
// The edition an engine serves.

namespace rvdsp
{

/** The edition of the plug-in that an Engine serves; chosen once, when the engine is made.

    foh: the front-of-house mix. The saturation band and the collapse catch work; the leveller
         boosts up to 4 dB per unit of ride; the feedback guard confirms a ringing frequency
         after 16 frames and places its first cut at -12 dB.
    monitor: monitor mixes. No saturation band and no collapse catch (the record's style and
         collapse are ignored); the leveller boosts up to 2 dB per unit of ride; the feedback
         guard confirms after 7 frames and cuts -18 dB at first.
*/
enum class Edition
{
    foh = 0,
    monitor = 1
};

} // namespace rvdsp
