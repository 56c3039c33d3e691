#pragma once

#include "zorctl/site/commission_record.h"
#include "zorctl/site/site_plan.h"

#include <functional>
#include <set>
#include <string>

class UnitLink;

// One unit on the bench, from the line it was found at to its result: read
// it twice, find its row, write and read back what the row asks for,
// restart it and reach it at its new line. Writes nothing to a unit the plan
// does not name or whose serial number did not read alike twice.
class UnitCommissioning {
public:
    enum class Outcome {
        Recorded,      // the record says pass or fail
        PassedAlready, // its serial number passed before: left untouched, no record
        Stopped,       // Ctrl-C before anything was written: no record
        PortLost,      // the port's device has gone; told, no record
    };

    // `rowFree`: whether a "*" row may still take a unit (its name has no pass).
    UnitCommissioning(UnitLink& link, const SitePlan& plan,
                      std::function<bool(std::uint32_t serial)> passedBefore,
                      std::function<bool(const PlanRow&)> rowFree,
                      std::function<bool()> stopRequested);

    Outcome Run(const LineSettings& found, CommissionRecord& record);
    // Where the unit last answered: the bench waits there for it to go.
    const LineSettings& LastLine() const { return lastLine; }

private:
    bool ReadTwice(CommissionRecord& record);
    const PlanRow* RowFor(std::uint32_t serial) const;
    bool WriteCorrections(CommissionRecord& record, Corrections& expected);
    bool WriteBusSettings(const PlanRow& row, CommissionRecord& record);
    bool Restart(CommissionRecord& record);
    bool CheckAtNewLine(const PlanRow& row, const Corrections& expected, CommissionRecord& record);
    bool Fail(CommissionRecord& record, const std::string& reason);
    bool Failed(CommissionRecord& record, const std::string& what);

    UnitLink& link;
    const SitePlan& plan;
    std::function<bool(std::uint32_t)> passedBefore;
    std::function<bool(const PlanRow&)> rowFree;
    std::function<bool()> stopRequested;
    LineSettings lastLine{};
    bool lost = false;
};
