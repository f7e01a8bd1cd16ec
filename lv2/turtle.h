#pragma once
// The bundle's Turtle, written from the port table (ports.h) and the panel's
// printed scales (panel_controls.h): manifest.ttl names the two plug-ins and
// their binary, quellix.ttl describes every port with its range, default,
// unit and scale points.

#include <string>

namespace quellix::lv2 {

std::string manifestTurtle();
std::string pluginsTurtle();

}  // namespace quellix::lv2
