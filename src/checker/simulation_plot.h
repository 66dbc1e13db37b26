#pragma once
// Colours of the trajectory plot of a simulation (SimulationResult::writePlot draws with them).

#include <cstdint>

/// The colour of hue `hue` (degrees), saturation and value as 0x00RRGGBB. Saturation above 1
/// counts as 1, value above 1 as full brightness and value at or below 0 as black; a hue outside
/// [0, 360) (or NaN) gives the grey of the value. Each channel is limited to [0, 255].
std::uint32_t hsvToRgb(float hue, float saturation, float value);
