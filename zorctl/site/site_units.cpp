/*
 * Sorts bench records into the site's units, one per serial number, and the refused records that
 * lack a serial or a name; passes are counted over the units only.
 */
#include "zorctl/site/site_units.h"

#include <algorithm>
#include <cstdint>
#include <map>

SiteUnits SortUnits(const std::vector<ResultRecord>& records) {
    SiteUnits site;
    std::map<std::uint32_t, std::size_t> placeOfSerial;
    for (const ResultRecord& record : records) {
        if (!record.serial || !record.name) {
            site.refused.push_back(record);
            continue;
        }
        // A repeated serial keeps the place it first took, and its later record replaces the
        // earlier one there.
        const auto [place, first] = placeOfSerial.emplace(*record.serial, site.units.size());
        if (first) {
            site.units.push_back(record);
        } else {
            site.units[place->second] = record;
        }
    }
    return site;
}

std::size_t SiteUnits::PassedCount() const {
    return static_cast<std::size_t>(std::count_if(
        units.begin(), units.end(), [](const ResultRecord& unit) { return unit.passed; }));
}
