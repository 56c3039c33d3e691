#pragma once

#include "zorctl/site/results_file.h"

#include <cstddef>
#include <vector>

// The site's units as the bench left them. A unit is its serial number: of
// several records of one serial (a fail, later a pass), the last counts.
// A record without a serial number or without a plan's name is no unit of
// the site; it is kept apart, as a unit refused on the bench.
struct SiteUnits {
    std::vector<ResultRecord> units;   // the last record of each serial, by first appearance
    std::vector<ResultRecord> refused; // in the file's order

    std::size_t PassedCount() const;
    std::size_t FailedCount() const { return units.size() - PassedCount(); }
};

SiteUnits SortUnits(const std::vector<ResultRecord>& records);
