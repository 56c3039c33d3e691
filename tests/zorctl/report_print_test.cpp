// The certificate as it comes out of a printer: zorctl report writes it,
// headless Chromium prints it to PDF, and poppler's pdfinfo and pdftotext
// read the paper back. Chromium and poppler-utils are the project's own
// test tools (scripts/setup installs them); a machine without them fails
// here, it does not pass by skipping.
#include "bench_results.h"
#include "zorctl/child_program.h"
#include "zorctl/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using test_programs::Child;
using test_programs::Lines;

// A browser's first start on an empty profile takes seconds; one that has
// not printed within this hangs, and is killed with everything it started.
constexpr auto PrintLimit = 90s;
constexpr auto ToolLimit = 30s;
// A4 in PostScript points, and how far a PDF's rounding of it may stray.
constexpr double A4Width = 595;
constexpr double A4Height = 842;
constexpr double PointsSlack = 1;
constexpr std::string_view NoBreakSpace = "\xc2\xa0";

// pdftotext keeps the no-break space between a value and its unit.
std::string Spaced(const std::string& text) {
    std::string spaced;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, NoBreakSpace.size(), NoBreakSpace) == 0) {
            spaced += ' ';
            at += NoBreakSpace.size();
        } else {
            spaced += text[at++];
        }
    }
    return spaced;
}

// Today in UTC, "2026-12-13".
std::string UtcToday() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[sizeof "2026-12-13"];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

// The first line that holds `part`, or "".
std::string LineWith(const std::string& text, const std::string& part) {
    for (const std::string& line : Lines(text)) {
        if (line.find(part) != std::string::npos) {
            return line;
        }
    }
    return "";
}

class ReportPrintTest : public ::testing::Test {
protected:
    // Runs the program to its end: its exit status, Child::NotStarted when
    // it is not installed, -1 when it had to be killed.
    int Run(const std::vector<std::string>& argv, const std::string& name,
            std::chrono::milliseconds limit) {
        Child child;
        if (!child.Start(argv, scratch.Path(name + ".out"), scratch.Path(name + ".err"))) {
            return -1;
        }
        return child.Wait(limit);
    }
    std::string Out(const std::string& name) const { return scratch.Read(name + ".out"); }
    std::string Err(const std::string& name) const { return scratch.Read(name + ".err"); }

    // The document printed to PDF by the browser, on a profile of its own
    // that goes with the scratch folder. Its shared memory in files of the
    // profile, not /dev/shm: a container's is often too small for it.
    void Print(const std::string& html, const std::string& pdf) {
        const int printed =
            Run({"chromium", "--headless", "--no-sandbox", "--disable-gpu",
                 "--disable-dev-shm-usage", "--user-data-dir=" + scratch.Path("profile"),
                 "--no-pdf-header-footer", "--print-to-pdf=" + pdf, "file://" + html},
                "chromium", PrintLimit);
        ASSERT_NE(printed, Child::NotStarted)
            << "chromium is not installed here (scripts/setup installs it)";
        ASSERT_EQ(printed, 0) << Err("chromium");
    }

    test_programs::ScratchFolder scratch{"zorctl-report-"};
};

TEST_F(ReportPrintTest, TheCertificatePrintsOnA4WithEveryUnit) {
    ASSERT_FALSE(scratch.Folder().empty());
    const std::string results = scratch.Write("bench.jsonl", bench_results::Records);
    const std::string html = scratch.Path("certificate.html");
    const std::string pdf = scratch.Path("certificate.pdf");
    const std::string dayBefore = UtcToday();
    ASSERT_EQ(Run({ZORCTL_EXE, "report", results, "--html", html}, "zorctl", ToolLimit), 0)
        << Err("zorctl");
    const std::string dayAfter = UtcToday();
    ASSERT_NO_FATAL_FAILURE(Print(html, pdf));

    const int info = Run({"pdfinfo", pdf}, "pdfinfo", ToolLimit);
    ASSERT_NE(info, Child::NotStarted) << "pdfinfo is not installed here (poppler-utils)";
    ASSERT_EQ(info, 0) << Err("pdfinfo");
    double width = 0;
    double height = 0;
    const std::string size = LineWith(Out("pdfinfo"), "Page size:");
    ASSERT_EQ(std::sscanf(size.c_str(), "Page size: %lf x %lf pts", &width, &height), 2) << size;
    EXPECT_NEAR(width, A4Width, PointsSlack) << size;
    EXPECT_NEAR(height, A4Height, PointsSlack) << size;

    ASSERT_EQ(Run({"pdftotext", "-layout", pdf, "-"}, "pdftotext", ToolLimit), 0)
        << Err("pdftotext");
    const std::string text = Spaced(Out("pdftotext"));
    // Each unit on its row's first line with its last result.
    struct Unit {
        const char* name;
        const char* serial;
        const char* result;
    };
    for (const Unit& unit : {Unit{"T-201", "70001", "PASS"}, Unit{"T-202", "70002", "PASS"},
                             Unit{"T-203", "70003", "FAIL"}, Unit{"no plan", "70099", "FAIL"}}) {
        const std::string row = LineWith(text, unit.serial);
        EXPECT_NE(row.find(unit.name), std::string::npos) << unit.serial << "\n" << text;
        EXPECT_NE(row.find(unit.result), std::string::npos) << unit.serial << "\n" << text;
    }
    // Markup in a name is printed as the name's text.
    EXPECT_NE(text.find("<\"A&B\">"), std::string::npos) << text;
    EXPECT_NE(LineWith(text, "Operators").find("jan, eva"), std::string::npos) << text;
    const std::string date = LineWith(text, "Date of the report (UTC)");
    EXPECT_TRUE(date.find(dayBefore) != std::string::npos ||
                date.find(dayAfter) != std::string::npos)
        << date;
    EXPECT_NE(LineWith(text, "70001").find("22.15 degC"), std::string::npos) << text;
}

} // namespace
