// zorctl report's parts: the results file's records and what a line that is
// no whole record is told as, the site's units (the last record of a serial
// counts, records without serial or name apart), the point list's rows and
// quoting, the certificate and its escaping, and a file written whole.
#include "bench_results.h"
#include "fresh_folder.h"

#include "zorctl/output/whole_file.h"
#include "zorctl/site/certificate.h"
#include "zorctl/site/html_text.h"
#include "zorctl/site/point_list.h"
#include "zorctl/site/results_file.h"
#include "zorctl/site/site_units.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Json = nlohmann::json;

constexpr const char* FileName = "bench.jsonl";

// The first record of the day, whole.
std::string GoodLine() {
    // Keeps the line end, so GoodLine() + GoodLine() gives two whole lines of one record each.
    return bench_results::Records.substr(0, bench_results::Records.find('\n') + 1);
}

// Returns the records, or an empty list after failing the test with the parser's problem text, so
// callers can go on checking sizes without reading an empty optional.
std::vector<ResultRecord> Parsed(const std::string& text) {
    std::string problem;
    const auto records = ParseResults(text, FileName, problem);
    EXPECT_TRUE(records) << problem;
    return records ? *records : std::vector<ResultRecord>{};
}

TEST(ResultsFile, ReadsEveryFieldOfARecord) {
    const std::vector<ResultRecord> records = Parsed(GoodLine());
    ASSERT_EQ(records.size(), 1u);
    const ResultRecord& r = records[0];
    EXPECT_EQ(r.time, "2025-11-20T08:40:12Z");
    EXPECT_TRUE(r.passed);
    EXPECT_FALSE(r.reason);
    EXPECT_EQ(r.name, "T-201");
    EXPECT_EQ(r.line, "floor2");
    EXPECT_EQ(r.location, "Room 201");
    EXPECT_EQ(r.operatorName, "jan");
    EXPECT_EQ(r.zorctlVersion, "1.01");
    EXPECT_EQ(r.port, "/dev/ttyUSB0");
    EXPECT_EQ(r.serial, 70001u);
    EXPECT_EQ(r.firmware, "1.12");
    ASSERT_TRUE(r.found && r.left);
    EXPECT_EQ(r.found->unitAddress, 1);
    // The record holds each setting as an index, not as the number itself: baud index 4 is what
    // the record gives as 19200, and parity index 2 is what it gives as even.
    EXPECT_EQ(r.found->baudIndex, 4);   // 19200
    EXPECT_EQ(r.found->parityIndex, 2); // even
    EXPECT_EQ(r.left->unitAddress, 17);
    EXPECT_EQ(r.left->baudIndex, 3);   // 9600
    EXPECT_EQ(r.left->parityIndex, 0); // none
    // Corrections are held in hundredths of a unit, so -29 is -0.29 degC. A humidity correction
    // left out of corrections_written is absent, while corrections_read gives it as 0.
    EXPECT_EQ(r.correctionsWritten.temperature, -29);
    EXPECT_FALSE(r.correctionsWritten.humidity);
    ASSERT_TRUE(r.correctionsRead && r.reading);
    EXPECT_EQ(r.correctionsRead->temperature, -29);
    EXPECT_EQ(r.correctionsRead->humidity, 0);
    // As the registers hold them, to the nearest step: 33.3 x 100 and
    // -0.29 x 100 come out just short of whole in binary.
    EXPECT_EQ(r.reading->temperature, 2215);
    // 3330 rather than 3329 shows the value is rounded, not cut; likewise -29 above and not -28.
    // Formaldehyde is held in tenths, so 35.0 ppb becomes 350.
    EXPECT_EQ(r.reading->humidity, 3330);
    EXPECT_EQ(r.reading->formaldehyde, 350);
}

TEST(ResultsFile, ReadsEveryRecordOfADay) {
    // The day's file has seven records. Empty text is a file with no records, not a fault.
    EXPECT_EQ(Parsed(bench_results::Records).size(), 7u);
    EXPECT_TRUE(Parsed("").empty());
    // A last record whole but for its line end is still whole.
    std::string unended = GoodLine();
    // Only the final line lacks its '\n'; the first line stays whole.
    unended.pop_back();
    EXPECT_EQ(Parsed(GoodLine() + unended).size(), 2u);
}

// A record changed in one place: `path` ("left.baud") set to `value`, or
// taken out when `value` is absent.
struct Change {
    // At most one dot: "left.baud" names key baud inside the object left.
    std::string path;
    std::optional<Json> value;
    std::string told; // after "bench.jsonl:2: "
};

// Splits the path at its first dot only. It then sets or removes the key in the record or in that
// inner object. Dumping gives the JSON on one line, and the appended "\n" makes it a whole record
// line.
std::string Changed(const Change& change) {
    Json record = Json::parse(GoodLine());
    Json* place = &record;
    std::string key = change.path;
    if (const std::size_t dot = key.find('.'); dot != std::string::npos) {
        place = &record[key.substr(0, dot)];
        key = key.substr(dot + 1);
    }
    if (change.value) {
        (*place)[key] = *change.value;
    } else {
        place->erase(key);
    }
    return record.dump() + "\n";
}

// The first bad line is named, between good ones, and nothing is read.
TEST(ResultsFile, NamesTheLineThatIsNoWholeRecord) {
    // A default-made json is null. Giving it as a value keeps the key present but null, unlike
    // std::nullopt, which removes the key.
    const Json null;
    // Each case breaks one rule. Setting result to "fail" leaves reason null, so the fault is told
    // on "reason", not on "result". 4294967296 is one past the largest 32-bit serial, and 327.68
    // is one step past the top of the temperature range.
    const Change changes[] = {
        {"serial", std::nullopt, "\"serial\" is missing"},
        {"left.parity", std::nullopt, "\"left.parity\" is missing"},
        {"reading.formaldehyde_ppb", std::nullopt, "\"reading.formaldehyde_ppb\" is missing"},
        {"checked_by", "ana", "\"checked_by\" is no key of a result record"},
        {"found.rts", "on", "\"found.rts\" is no key of a result record"},
        {"time", "2025-11-20 08:40:12", "\"time\" is not a UTC time such as 2026-12-13T08:40:12Z"},
        {"time", "2025-11-20T08:40:12+01:00",
         "\"time\" is not a UTC time such as 2026-12-13T08:40:12Z"},
        {"result", "PASS", "\"result\" is neither \"pass\" nor \"fail\""},
        {"result", true, "\"result\" is neither \"pass\" nor \"fail\""},
        {"reason", "fine", "\"reason\" is given for a pass (null expected)"},
        {"result", "fail", "\"reason\" is null for a fail"},
        {"name", 201, "\"name\" is neither a text nor null"},
        {"operator", null, "\"operator\" is not a text"},
        {"serial", "70001", "\"serial\" is neither a serial number (0..4294967295) nor null"},
        {"serial", -1, "\"serial\" is neither a serial number (0..4294967295) nor null"},
        {"serial", 70001.5, "\"serial\" is neither a serial number (0..4294967295) nor null"},
        {"serial", 4294967296u, "\"serial\" is neither a serial number (0..4294967295) nor null"},
        {"firmware", 112, "\"firmware\" is neither a text nor null"},
        {"found", "19200 even", "\"found\" is neither an object (address, baud, parity) nor null"},
        {"found.address", 0, "\"found.address\" is not a unit address (1..247)"},
        {"left.address", 248, "\"left.address\" is not a unit address (1..247)"},
        {"left.baud", 14400, "\"left.baud\" is not a baud rate of the unit (1200..115200)"},
        {"left.baud", "9600", "\"left.baud\" is not a baud rate of the unit (1200..115200)"},
        {"left.parity", "space", "\"left.parity\" is not a parity (none, odd, even or mark)"},
        {"left", null, "\"left\" is null for a pass (where the unit answers expected)"},
        {"corrections_written", null, "\"corrections_written\" is not an object"},
        {"corrections_written.humidity_percent", "1.25",
         "\"corrections_written.humidity_percent\" is not a number from -327.68 to 327.67"},
        {"corrections_read.temperature_degC", null,
         "\"corrections_read.temperature_degC\" is not a number from -327.68 to 327.67"},
        {"reading", "22.15 degC", "\"reading\" is neither an object nor null"},
        {"reading.temperature_degC", 327.68,
         "\"reading.temperature_degC\" is not a number from -327.68 to 327.67"},
        {"reading.formaldehyde_ppb", 3276.8,
         "\"reading.formaldehyde_ppb\" is not a number from -3276.8 to 3276.7"},
    };
    for (const Change& change : changes) {
        std::string problem;
        // The broken record sits between two good ones, so the line told must be 2. A good line
        // after it must not hide the fault, and no records come back at all.
        const std::string text = GoodLine() + Changed(change) + GoodLine();
        EXPECT_FALSE(ParseResults(text, FileName, problem)) << change.path;
        EXPECT_EQ(problem, std::string(FileName) + ":2: " + change.told) << change.path;
    }
}

TEST(ResultsFile, NamesALineThatIsNoJsonObject) {
    struct Case {
        std::string text;
        std::string told;
    };
    // Half a record, with no line end.
    const std::string cut = GoodLine().substr(0, GoodLine().size() / 2);
    // The same cut is told two ways: as an unfinished last line at the end of the file, and as not
    // a JSON object when a line end follows it. Two objects on one line, and text with bytes that
    // are not UTF-8, are not one JSON object either.
    const Case cases[] = {
        {GoodLine() + GoodLine() + cut,
         "bench.jsonl:3: an unfinished last line (no line end: cut short while written?)"},
        {GoodLine() + cut + "\n" + GoodLine(), "bench.jsonl:2: not a JSON object"},
        {GoodLine() + "\n" + GoodLine(), "bench.jsonl:2: an empty line, not a record"},
        {"[1,2]\n", "bench.jsonl:1: not a JSON object"},
        {"\"T-201\"\n", "bench.jsonl:1: not a JSON object"},
        {GoodLine() + GoodLine() + "{} {}\n", "bench.jsonl:3: not a JSON object"},
        // Bytes that are no UTF-8 in a text.
        {"{\"time\":\"\xff\"}\n", "bench.jsonl:1: not a JSON object"},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_FALSE(ParseResults(c.text, FileName, problem)) << c.told;
        EXPECT_EQ(problem, c.told);
    }
}

TEST(ResultsFile, AFileThatCannotBeReadSaysWhy) {
    std::string problem;
    // The folder does not exist, so the file cannot be opened. Only the start of the message is
    // checked, because the rest is the system's own reason.
    EXPECT_FALSE(ReadResults("no-such-folder/bench.jsonl", problem));
    // rfind(prefix, 0) == 0 holds only when problem begins with prefix.
    EXPECT_EQ(problem.rfind("cannot read no-such-folder/bench.jsonl: ", 0), 0u) << problem;
}

TEST(SiteUnits, TheLastRecordOfASerialCountsAndTheRefusedStandApart) {
    // The seven records give three units and two refusals, because later records of the same
    // serial replace earlier ones.
    const SiteUnits site = SortUnits(Parsed(bench_results::Records));
    ASSERT_EQ(site.units.size(), 3u);
    // In the order the bench first met them, each as its last record says.
    EXPECT_EQ(site.units[0].serial, 70001u);
    EXPECT_TRUE(site.units[0].passed);
    EXPECT_EQ(site.units[1].serial, 70002u);
    EXPECT_TRUE(site.units[1].passed);
    // 70002's time is that of its later record.
    EXPECT_EQ(site.units[1].time, "2025-11-20T09:10:00Z");
    EXPECT_EQ(site.units[2].serial, 70003u);
    EXPECT_FALSE(site.units[2].passed);
    EXPECT_EQ(site.units[2].zorctlVersion, "1.02");
    EXPECT_EQ(site.PassedCount(), 2u);
    EXPECT_EQ(site.FailedCount(), 1u);
    ASSERT_EQ(site.refused.size(), 2u);
    EXPECT_EQ(site.refused[0].serial, 70099u);
    // The second refusal has no serial, since none was read.
    EXPECT_FALSE(site.refused[1].serial);
}

// Six rows: three points for each of the two passed units. The failed unit and the refusals give
// none.
TEST(PointList, ARowPerPointOfEachUnitThatPassedQuotedWhereNeeded) {
    const SiteUnits site = SortUnits(Parsed(bench_results::Records));
    EXPECT_EQ(point_list::Text(site), bench_results::PointList);
    EXPECT_EQ(point_list::Rows(site).size(), 6u);
    // With no units, the text is the header line alone, with its line end.
    EXPECT_EQ(point_list::Text(SiteUnits{}),
              bench_results::PointList.substr(0, bench_results::PointList.find('\n') + 1));
}

// &, <, >, " and ' become entities. An entity already in the text is escaped again, and non-ASCII
// UTF-8 passes through unchanged.
TEST(HtmlText, MarkupStaysText) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"T-202 <\"A&B\">", "T-202 &lt;&quot;A&amp;B&quot;&gt;"},
        {"O'Brien's room", "O&#39;Brien&#39;s room"},
        {"&amp;", "&amp;amp;"},
        {"Kancelář 202", "Kancelář 202"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(html_text::Escape(c.text), c.escaped);
    }
}

class CertificateTest : public ::testing::Test {
protected:
    // Built once for each test from the day's records, a source name and a date. The name holds
    // <B> so that its escaping is seen.
    const std::string html =
        CertificateHtml(Parsed(bench_results::Records), {"site <B>.jsonl", "2026-12-13"});

    bool Holds(const std::string& part) const { return html.find(part) != std::string::npos; }
};

TEST_F(CertificateTest, IsOneDocumentForA4WithNothingFetched) {
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_TRUE(Holds("<meta charset=\"utf-8\">"));
    EXPECT_TRUE(Holds("@page { size: A4;"));
    // None of these may appear, so the page loads nothing from elsewhere when opened or printed.
    for (const char* outside : {"<script", "src=", "href=", "url(", "<link", "@import"}) {
        EXPECT_FALSE(Holds(outside)) << outside;
    }
}

TEST_F(CertificateTest, SaysWhoWhenAndHowMany) {
    EXPECT_TRUE(Holds("<h1>Commissioning certificate</h1>"));
    EXPECT_TRUE(Holds("<td>2026-12-13</td>"));
    EXPECT_TRUE(Holds("<td>site &lt;B&gt;.jsonl</td>"));
    // Operators and zorctl versions are each listed once, in the order they first appear in the
    // records.
    EXPECT_TRUE(Holds("<td>jan, eva</td>")) << "every operator once, in order";
    EXPECT_TRUE(Holds("<td>1.01, 1.02</td>"));
    // Counted per unit by its last record, as SortUnits does, not per record.
    EXPECT_TRUE(Holds("<td>2 passed, 1 failed</td>"));
}

TEST_F(CertificateTest, ListsEachUnitByItsLastRecordWithItsTextEscaped) {
    EXPECT_TRUE(Holds("<td>T-202 &lt;&quot;A&amp;B&quot;&gt;, west</td><td>Kancelář 202</td>"));
    EXPECT_FALSE(Holds("<\"A&B\">"));
    // T-202's fail was followed by a pass; T-203's pass by a fail.
    EXPECT_FALSE(Holds("restart did not take"));
    EXPECT_TRUE(Holds("FAIL</strong><br>humidity correction read back 0.00, 2.00 written"));
    EXPECT_TRUE(Holds("<td>address 18<br>19200 baud<br>even parity</td>"));
    EXPECT_TRUE(Holds("<td>temperature unchanged<br>humidity 1.25&nbsp;%RH</td>"));
    EXPECT_TRUE(Holds("<td>21.50&nbsp;degC<br>50.05&nbsp;%RH<br>12.3&nbsp;ppb</td>"));
    // The first and last places are the same only when 70003 appears once.
    EXPECT_EQ(html.find("70003"), html.rfind("70003")) << "a unit is listed once";
}

TEST_F(CertificateTest, ListsTheRefusedApart) {
    const std::size_t refused = html.find("<h2>Units refused on the bench</h2>");
    ASSERT_NE(refused, std::string::npos);
    const std::string apart = html.substr(refused);
    EXPECT_NE(apart.find("no row of the plan names serial 70099"), std::string::npos);
    EXPECT_NE(apart.find("<td>not read</td>"), std::string::npos) << apart;
    EXPECT_NE(apart.find("<td>no plan row</td>"), std::string::npos) << apart;
    // The first 70099 lies inside the refused section, so a refused serial is not listed among the
    // units.
    EXPECT_EQ(html.find("70099"), refused + apart.find("70099"));
}

// A folder of the test's own, removed with everything in it.
class WholeFileTest : public ::testing::Test {
protected:
    // FreshFolder gives an empty path when it cannot make the folder, and the assert then stops
    // the test.
    void SetUp() override {
        folder = FreshFolder("zorctl-whole-");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Read in binary, so bytes are compared exactly.
    std::string Text(const std::filesystem::path& path) const {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Entry order is not fixed, but each check compares a list of one name.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::filesystem::path folder;
    std::string problem;
};

TEST_F(WholeFileTest, ReplacesTheFileWhole) {
    const std::string path = (folder / "points.csv").string();
    // The old contents are longer than the new ones, so a write that only overwrote the start
    // would leave a tail behind.
    std::ofstream(path, std::ios::binary) << "an older, longer list\nof points\n";
    ASSERT_TRUE(whole_file::Write(path, "name\nT-201\n", problem)) << problem;
    EXPECT_EQ(Text(path), "name\nT-201\n");
    // A temporary file, if one was used, must be gone once the write is done.
    EXPECT_EQ(Names(), std::vector<std::string>{"points.csv"}) << "no temporary file left";
}

// A name that cannot be taken (a folder holds it) leaves the folder as it
// was: neither the old contents nor a temporary file change.
TEST_F(WholeFileTest, AFailureLeavesWhatWasThere) {
    const std::filesystem::path taken = folder / "taken";
    std::filesystem::create_directory(taken);
    std::ofstream(taken / "inside.txt") << "kept";
    // The target name is taken by a folder, so the write must fail and leave the folder and its
    // file alone.
    EXPECT_FALSE(whole_file::Write(taken.string(), "new", problem));
    EXPECT_EQ(problem.rfind("cannot write " + taken.string() + ": ", 0), 0u) << problem;
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
    EXPECT_EQ(Text(taken / "inside.txt"), "kept");

    // The parent folder does not exist, so the write fails before anything is made.
    const std::string missing = (folder / "no-such-folder" / "points.csv").string();
    EXPECT_FALSE(whole_file::Write(missing, "new", problem));
    EXPECT_EQ(problem.rfind("cannot write " + missing + ": ", 0), 0u) << problem;
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
}

} // namespace
