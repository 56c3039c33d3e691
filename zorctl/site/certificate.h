#pragma once

#include "zorctl/site/results_file.h"

#include <string>
#include <vector>

// The commissioning certificate: one HTML5 document, whole in itself (its
// style inside, no scripts, nothing fetched) and laid out for printing on A4.
// It names the day it was made, the operators and zorctl versions of the
// records, the results file, how many units passed and failed, then a table
// of every unit of the site (its last record), and apart from them the
// units refused on the bench.
struct CertificateFacts {
    std::string resultsName; // the results file, as it was named to zorctl
    std::string reportDate;  // UTC, "2026-12-13"
};

std::string CertificateHtml(const std::vector<ResultRecord>& records,
                            const CertificateFacts& facts);
