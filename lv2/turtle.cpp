/*
 * Assembles the two Turtle documents as strings; saving them is left to the caller. plugin() walks
 * the port table by index, port() chooses a port's type and body by its kind, and the small
 * helpers supply finished pieces of that body. Body lines end in " ;", while port() adds the
 * brackets and plugin() the commas and the closing full stop, so a change to one piece's ending
 * must fit the piece that follows it.
 */
#include "lv2/turtle.h"

#include <cmath>
#include <cstdio>

#include "lv2/ports.h"
#include "lv2/uris.h"

namespace quellix::lv2 {

namespace {

// Both documents start with this block, so a prefix used anywhere below has to be declared here.
constexpr const char* kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A decimal literal: at most four places, never in exponent form.
std::string decimal(double v) {
  if (std::fabs(v) < 5e-5) v = 0.0;  // no "-0.0"
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", v);
  // Trailing zeros go, but one digit stays after the point: 36 becomes "36.0000" and then "36.0",
  // and 0.25 becomes "0.25".
  std::string s = text;
  while (s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return s;
}

// A printed figure as a label: "36 dB", "-12 dB", "+18 dB", "50 %".
std::string markLabel(const PortInfo& p, double v) {
  char text[32];
  // The port must be a slider, with a unit and a scale. Positive figures of the Output scale,
  // recognised by its address, get a plus sign; %g prints whole figures without decimals.
  const bool percent = std::string(p.unit) == "pc";
  const bool gain = p.scale == &kOutputScale && v > 0.0;
  std::snprintf(text, sizeof text, "%s%g %s", gain ? "+" : "", v, percent ? "%" : "dB");
  return text;
}

// The label goes between the quotes unescaped, so it must hold no quote or backslash.
std::string point(const std::string& label, double value) {
  return "[ rdfs:label \"" + label + "\" ; rdf:value " + decimal(value) + " ]";
}

std::string range(double lo, double hi, double def) {
  return "\t\tlv2:default " + decimal(def) + " ;\n\t\tlv2:minimum " + decimal(lo) + " ;\n\t\tlv2:maximum " +
         decimal(hi) + " ;\n";
}

std::string unit(const PortInfo& p) { return p.unit ? "\t\tunits:unit units:" + std::string(p.unit) + " ;\n" : ""; }

std::string switchBody(const PortInfo& p) {
  std::string s = "\t\tlv2:portProperty lv2:toggled ;\n";
  // This designation makes the port the host's own bypass control, with 1 meaning that the plug-in
  // processes.
  if (p.role == PortRole::Enabled) s += "\t\tlv2:designation lv2:enabled ;\n";
  s += range(0.0, 1.0, p.defaultOn);
  s += "\t\tlv2:scalePoint " + point(p.role == PortRole::Enabled ? "Out" : "Off", 0.0) + " , " +
       point(p.role == PortRole::Enabled ? "In" : "On", 1.0) + " ;\n";
  return s;
}

// The printed figure at the default position (the 0 or 50 mark), else the
// value of that position.
double defaultValue(const PrintedScale& sc) {
  // Marks are compared by position, not by value, so the default is the exact printed figure
  // whatever scaleValue() would give for that position.
  for (int32_t m = 0; m < sc.marks; ++m) {
    if (scalePosition(sc, scaleMark(sc, m)) == sc.defaultPosition) return scaleMark(sc, m);
  }
  return scaleValue(sc, sc.defaultPosition);
}

std::string sliderBody(const PortInfo& p) {
  const PrintedScale& sc = *p.scale;
  // A scale may run downwards from top to bottom, but the port's minimum has to be the lower end.
  const double lo = std::fmin(sc.top, sc.bottom);
  const double hi = std::fmax(sc.top, sc.bottom);
  std::string s = range(lo, hi, defaultValue(sc));
  s += unit(p);
  // Positions count from 0, so a last position of 100 gives 101 steps.
  s += "\t\tpprops:rangeSteps " + std::to_string(sc.lastPosition + 1) + " ;\n";
  s += "\t\tlv2:scalePoint ";
  for (int32_t m = 0; m < sc.marks; ++m) {
    const double v = scaleMark(sc, m);
    s += (m ? " ,\n\t\t\t" : "") + point(markLabel(p, v), v);
  }
  return s + " ;\n";
}

std::string port(const PortInfo& p, uint32_t index, bool stereo) {
  std::string type;
  // Stays empty for audio ports. Turtle accepts the " ;" that a body leaves before the closing
  // bracket.
  std::string body;
  switch (p.kind) {
    case PortKind::AudioIn: type = "lv2:InputPort , lv2:AudioPort"; break;
    case PortKind::AudioOut: type = "lv2:OutputPort , lv2:AudioPort"; break;
    case PortKind::Switch: type = "lv2:InputPort , lv2:ControlPort"; body = switchBody(p); break;
    case PortKind::Slider: type = "lv2:InputPort , lv2:ControlPort"; body = sliderBody(p); break;
    case PortKind::Meter:
      type = "lv2:OutputPort , lv2:ControlPort";
      body = range(kMeterFloorDb, kMeterCeilingDb, kMeterFloorDb) + unit(p) +
             "\t\tlv2:scalePoint " + point("Full scale", 0.0) + " ;\n";
      break;
    case PortKind::Latency:
      type = "lv2:OutputPort , lv2:ControlPort";
      body = "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer ;\n" + range(0, kMaxChainLatency, 0) + unit(p) +
             "\t\tlv2:scalePoint " + point("Pop", kPopLatency) + " , " + point("Noise Reduction", kNrLatency) +
             " , " + point("Pop and Noise Reduction", kMaxChainLatency) + " ;\n";
      break;
  }
  return "\t[\n\t\ta " + type + " ;\n\t\tlv2:index " + std::to_string(index) + " ;\n\t\tlv2:symbol \"" +
         portSymbol(p, stereo) + "\" ;\n\t\tlv2:name \"" + portName(p, stereo) + "\" ;\n" + body + "\t]";
}

std::string plugin(bool stereo) {
  std::string s = "<" + std::string(stereo ? kStereoUri : kMonoUri) + ">\n";
  s += "\ta lv2:Plugin , lv2:FilterPlugin ;\n";
  s += std::string("\tdoap:name \"Quellix ") + (stereo ? "Stereo" : "Mono") + "\" ;\n";
  s += "\trdfs:comment \"Restoration of recorded audio: clicks and pops, hiss, mains hum and rumble.\" ;\n";
  s += "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n";
  s += "\tlv2:optionalFeature lv2:hardRTCapable , urid:map ;\n";
  s += "\tlv2:extensionData state:interface ;\n";
  s += "\tlv2:port\n";
  for (uint32_t i = 0; i < portCount(stereo); ++i) {
    // portAt() and portCount() skip the same ports, so the pointer is never null here and the
    // indices have no gaps: mono runs from 0 to 15, with a comma after ports 0 to 14 and the full
    // stop after 15.
    s += port(*portAt(stereo, i), i, stereo) + (i + 1 < portCount(stereo) ? " ,\n" : " .\n");
  }
  return s;
}

}  // namespace

std::string manifestTurtle() {
  std::string s = kPrefixes;
  for (const char* uri : {kMonoUri, kStereoUri}) {
    // Both file names are relative to the manifest's folder; quellix.ttl must match the name under
    // which write_turtle.cpp saves pluginsTurtle().
    s += "<" + std::string(uri) + ">\n\ta lv2:Plugin ;\n\tlv2:binary <" + kBinaryName +
         "> ;\n\trdfs:seeAlso <quellix.ttl> .\n\n";
  }
  return s;
}

std::string pluginsTurtle() { return kPrefixes + plugin(false) + "\n" + plugin(true); }

}  // namespace quellix::lv2
