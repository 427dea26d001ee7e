#pragma once
// The floor under every level the engine reads in dB.

namespace rvdsp
{

/** The detector reads an envelope at or below envelopeFloor (linear, full scale 1) as
    levelFloorDb, so that silence never takes the logarithm of 0. The feedback guard's level
    history starts at the same floor.
*/
inline constexpr float envelopeFloor = 0.000001f;
inline constexpr float levelFloorDb = -120.0f;

} // namespace rvdsp
