#pragma once

#include "zorctl/site/site_units.h"

#include <string>
#include <vector>

// The point list a building-management system imports to poll the site: a
// row per point, that is per unit that passed and quantity it measures
// (temperature, humidity, formaldehyde, in register order), with where the
// unit answers and how the point is read: the input register (its address
// in the protocol, from 0) read with function 4, a signed 16-bit value, and
// what one step of it is worth in the unit given. The units come in the
// order the bench first met them; a unit whose last record failed has no
// points.
namespace point_list {

std::vector<std::string> Header();
std::vector<std::vector<std::string>> Rows(const SiteUnits& site);
// The header and the rows as CSV (csv_text's rules).
std::string Text(const SiteUnits& site);

} // namespace point_list
