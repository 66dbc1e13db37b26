// The trajectory plot of a simulation: one line per observed expression and run, each expression
// in its own hue and its runs in falling brightness.

#include "checker/simulation_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "checker/job.h"
#include "checker/simulation_result.h"

namespace {

std::uint32_t toByte(long channel) {
  return static_cast<std::uint32_t>(std::clamp(channel, 0L, 255L));
}

std::uint32_t packRgb(long red, long green, long blue) {
  return toByte(red) << 16 | toByte(green) << 8 | toByte(blue);
}

/// The colour scaled to length 255 as a vector of its three channels, so that the runs of one
/// series, which differ only in brightness, differ in the plot only by rounding.
std::uint32_t normalised(std::uint32_t colour) {
  const double red = colour >> 16 & 0xFF, green = colour >> 8 & 0xFF, blue = colour & 0xFF;
  const double length = std::sqrt(red * red + green * green + blue * blue);
  if (length == 0)
    return colour;
  const double scale = 255 / length;
  return packRgb(std::lround(red * scale), std::lround(green * scale), std::lround(blue * scale));
}

const char *abscissaLabel(std::int32_t boundKind) {
  switch (boundKind) {
  case 0:
    return "steps";
  case 1:
    return "time";
  default:
    return nullptr;
  }
}

} // namespace

std::uint32_t hsvToRgb(float hue, float saturation, float value) {
  saturation = std::min(saturation, 1.0f);
  // A value at or below 0 (or NaN) is black whatever the hue: every channel is a share of it.
  const long v = value > 1 ? 255 : value > 0 ? static_cast<long>(value * 255) : 0;
  if (!(hue >= 0 && hue <= 360))
    return packRgb(v, v, v);
  const float sector = std::floor(hue / 60);
  const float f = hue / 60 - sector;
  const long p = std::lround(v * (1 - saturation));
  const int s = static_cast<int>(sector);
  const long l = s % 2 == 1 ? std::lround(v * (1 - saturation * f))
                            : std::lround(v * (1 - saturation * (1 - f)));
  switch (s) {
  case 0:
    return packRgb(v, l, p);
  case 1:
    return packRgb(l, v, p);
  case 2:
    return packRgb(p, v, l);
  case 3:
    return packRgb(p, l, v);
  case 4:
    return packRgb(l, p, v);
  case 5:
    return packRgb(v, p, l);
  default: // hue exactly 360
    return packRgb(v, v, v);
  }
}

void SimulationResult::writePlot(std::ostream &os, const AbstractJob &job) const {
  if (series.empty() || series.front().runs.empty())
    return;
  os << "P 'Simulations (" << series.front().runs.size() << ")' '";
  if (const char *label = abscissaLabel(job.boundKind))
    os << label;
  else
    os << job.getLastSourceExpression().toString();
  os << "' 'value'\\\n";

  const float hueStep = 360.0f / series.size();
  float hue = 0;
  for (const SimulationSeries &s : series) {
    const float brightnessStep = 0.4f / s.runs.size();
    float brightness = 1;
    bool first = true;
    for (const std::vector<SimulationSeries::Point> &run : s.runs) {
      char colour[16];
      std::snprintf(colour, sizeof colour, "%06x", normalised(hsvToRgb(hue, 1, brightness)));
      os << "D '";
      if (first)
        os << s.name;
      os << "' l 0x" << colour << ' ' << run.size();
      for (const SimulationSeries::Point &point : run)
        os << ' ' << point.time << ' ' << point.value;
      os << " \\\n";
      first = false;
      brightness -= brightnessStep;
    }
    hue += hueStep;
  }
}
