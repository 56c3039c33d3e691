#pragma once

#include "zorctl/serve/site.h"

#include <cstdint>
#include <string>

// The site as Prometheus reads it: the text exposition format 0.0.4
// (README, "zorctl serve", the table of metrics). A unit whose last cycle
// failed has no reading series at all, only zor_up 0 and its counters.
namespace metrics_text {

inline constexpr const char* ContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string Exposition(const SiteView& site);

// A label value as the format writes it: backslash, double quote and
// line feed escaped.
std::string Escaped(const std::string& value);
// 45.20 %RH (raw 4520) as the ratio 0.452: the same digits, no binary rounding.
std::string Ratio(std::int16_t hundredthsOfPercent);

} // namespace metrics_text
