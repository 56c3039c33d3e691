/*
 * Turns the command line into an Invocation in three steps that must run in this order. First,
 * Define builds a CLI11 app with one subcommand per command and binds each option either to a text
 * in OptionTexts or straight to an Invocation field. Second, parse fills those fields. Third, the
 * subcommand that was parsed is looked up in the recorded pairs, and TakeValues converts the texts
 * with the Parse functions, stopping at the first bad one. Help and version end with Done and no
 * invocation; CLI11 errors and bad values end with Usage. All the state lives in one Definition
 * that is local to ParseCommandLine.
 */
#include "zorctl/program/command_line.h"

#include "zorctl/link/option_values.h"
#include "zorctl/output/report.h"

#include <CLI/CLI.hpp>

#include <utility>
#include <vector>

namespace {

constexpr const char* ProgramName = "zorctl";
// The project's version, as the packages carry it.
constexpr const char* VersionText = "zorctl " ZOR_VERSION;
constexpr const char* Description =
    "The ZOR transducer (temperature, humidity, formaldehyde) over Modbus RTU from a\n"
    "command line: read it, log it, write its corrections and bus settings, find it.";

// Every option as typed; the defaults are the window tool's.
struct OptionTexts {
    // Options are kept as text so that the Parse functions, not CLI11, decide what is valid and
    // word the problem. A text that is still empty after parsing counts as not given, which is why
    // the fields below with no starting value stay unset unless typed.
    std::string address = "1";
    std::string baud = "19200";
    std::string parity = "even";
    std::string dtr = "off";
    std::string rts = "off";
    std::string interval = "1";
    std::string count;
    std::string temperature;
    std::string humidity;
    std::string setAddress;
    std::string setBaud;
    std::string setParity;
    // Scan's --addresses, --baud and --parity bind to these list texts, not to the single address,
    // baud and parity above. So the same option name means a list under scan and one value under
    // the unit commands.
    std::string addresses = "1-247";
    std::string baudList = "19200";
    std::string parityList = "even";
};

// CLI11 binds each option to the address of a member of texts or invocation. A Definition
// therefore has to stay where it was built, from Define through TakeValues. The commands vector
// pairs each subcommand with its Command so the parsed one can be found afterwards.
struct Definition {
    CLI::App app{Description, ProgramName};
    OptionTexts texts;
    Invocation invocation;
    std::vector<std::pair<CLI::App*, Command>> commands;
};

// Registers the subcommand and its Command. The footer is the port-loss help (watch has its own)
// followed by the exit codes, while ports gets the exit codes alone. DefineScan, DefineCommission,
// DefineAudit and DefineReport set a footer again, and that replaces this one.
CLI::App* AddCommand(Definition& d, const char* name, const char* help, Command command) {
    CLI::App* sub = d.app.add_subcommand(name, help);
    const char* loss = command == Command::Watch ? WatchPortLossHelp : PortLossHelp;
    sub->footer(command == Command::Ports ? std::string(ExitCodeHelp)
                                          : std::string(loss) + "\n\n" + ExitCodeHelp);
    d.commands.emplace_back(sub, command);
    return sub;
}

void AddPort(CLI::App* sub, Definition& d) {
    // PORT is a required positional, so a command given without it fails inside CLI11's parse and
    // ends with Usage.
    sub->add_option("PORT", d.invocation.port,
                    "serial port: COM3 on Windows, /dev/ttyUSB0 on Linux")
        ->required();
}

void AddLine(CLI::App* sub, Definition& d) {
    // capture_default_str makes --help show the starting text, "1" here, as the default. The text
    // itself is checked only later, by TakeLine.
    sub->add_option("--address", d.texts.address, "unit address to reach, 1..247")
        ->capture_default_str();
    sub->add_option("--baud", d.texts.baud,
                    "baud rate: 1200 2400 4800 9600 19200 38400 57600 115200")
        ->capture_default_str();
    sub->add_option("--parity", d.texts.parity, "parity: none, odd, even or mark")
        ->capture_default_str();
}

// The converter's modem-control lines, for every command that opens a port.
void AddLineControl(CLI::App* sub, Definition& d) {
    sub->add_option("--dtr", d.texts.dtr, "DTR: on or off; on for a converter powered from DTR")
        ->capture_default_str();
    sub->add_option("--rts", d.texts.rts,
                    "RTS: on, off or toggle; on for a converter that needs it held,\n"
                    "toggle (raised only while sending) for one whose transmitter\n"
                    "RTS enables, on a port without automatic direction control")
        ->capture_default_str();
}

void AddTrace(CLI::App* sub, Definition& d) {
    sub->add_flag("--trace", d.invocation.trace,
                  "every frame, each exchange's verdict and a summary on standard error");
}

// A command that reaches one unit: the port and the line to reach it with.
CLI::App* AddUnitCommand(Definition& d, const char* name, const char* help, Command command) {
    // Only the commands built here (info, watch, correct, bus) have --address, --baud and
    // --parity, and only they reach TakeLine in TakeValues.
    CLI::App* sub = AddCommand(d, name, help, command);
    AddPort(sub, d);
    AddLine(sub, d);
    AddLineControl(sub, d);
    AddTrace(sub, d);
    return sub;
}

void DefineWatch(CLI::App* sub, Definition& d) {
    // --interval always has a text and is always parsed. --count has none, so unless it is typed,
    // watch.count is left unset.
    sub->add_option("--interval", d.texts.interval,
                    "seconds between readings, above 0 and at most 86400 (a day)")
        ->capture_default_str();
    sub->add_option("--count", d.texts.count, "stop after N readings (default: until Ctrl-C)");
    // The CSV path goes straight into the invocation; nothing here checks it.
    sub->add_option("--csv", d.invocation.watch.csvPath,
                    "also write the readings to FILE: header, ISO 8601\n"
                    "time, values, status. A new or empty FILE gets the\n"
                    "header; one that begins with zorctl's header gets\n"
                    "the rows after its own. Any other FILE (other\n"
                    "content, an unfinished last row, not a plain file)\n"
                    "is refused untouched before the port is opened,\n"
                    "exit 7. A row that cannot be written whole (disk\n"
                    "full) is taken back, the file cut to its last\n"
                    "whole row; exit 7.");
}

void DefineCorrect(CLI::App* sub, Definition& d) {
    // Neither correction has a default. TakeCorrect refuses the command when both are absent.
    sub->add_option("--temperature", d.texts.temperature,
                    "temperature correction in degC, -327.68..327.67");
    sub->add_option("--humidity", d.texts.humidity, "humidity correction in %RH, -327.68..327.67");
}

void DefineBus(CLI::App* sub, Definition& d) {
    // TakeBus accepts all three set-options absent and leaves their optionals unset.
    sub->add_option("--set-address", d.texts.setAddress, "store a new unit address, 1..247");
    sub->add_option("--set-baud", d.texts.setBaud, "store a new baud rate");
    sub->add_option("--set-parity", d.texts.setParity, "store a new parity");
    // The Option is kept so that --verify can need it. --verify without --restart then fails in
    // CLI11's parse and ends with Usage.
    CLI::Option* restart = sub->add_flag("--restart", d.invocation.bus.restart,
                                         "restart the unit, which then uses its stored settings");
    sub->add_flag("--verify", d.invocation.bus.verify,
                  "after the restart (also one whose echo never came),\n"
                  "reach the unit with its new settings, check its\n"
                  "identity and that it stores them (exit 8 if not)")
        ->needs(restart);
}

// What scan does beyond its options: its order, its pace, and what it says.
constexpr const char* ScanHelp =
    "The factory settings (19200 baud, even parity, address 1) are tried first, then\n"
    "every address at each rate and parity, common ones first. Probes go out at the\n"
    "line's pace; anything heard sends the scan back to ask the recent addresses one\n"
    "at a time with full time-outs. 247 addresses at 19200 take about 2.6 s, every\n"
    "rate and parity about 4 minutes (1200 baud alone is half of it). For each ZOR\n"
    "unit found: the line it answered at, its serial number, and what to configure\n"
    "now and after its next restart. A Modbus unit that refuses the identity read or\n"
    "reports another identity is told on standard error, and the scan goes on.\n\n";

void DefineScan(CLI::App* sub, Definition& d) {
    // This replaces the footer that AddCommand set, so scan's help carries ScanHelp instead of the
    // port-loss text.
    sub->footer(std::string(ScanHelp) + ExitCodeHelp);
    sub->add_option("--addresses", d.texts.addresses, "addresses to try, e.g. 1-247 or 1-10,17")
        ->capture_default_str();
    // Same option name as a unit command's --baud, but bound to baudList; TakeScan reads it as a
    // list.
    sub->add_option("--baud", d.texts.baudList,
                    "baud rates to try: all, or a list like 9600,19200; tried common first: "
                    "19200 9600 38400 57600 115200 4800 2400 1200")
        ->capture_default_str();
    sub->add_option("--parity", d.texts.parityList,
                    "parities to try: all, or a list like none,even; tried common first: even "
                    "none odd mark")
        ->capture_default_str();
    sub->add_flag("--all", d.invocation.scan.all, "go on after the first unit found");
    sub->add_flag("--careful", d.invocation.scan.careful,
                  "one probe at a time with full time-outs, never two on the line at once: "
                  "for a bus with a second master (much slower)");
}

// What serve does beyond its one argument.
constexpr const char* ServeHelp =
    "Polls the units that CONFIG (TOML: [mqtt], [prometheus], [[line]] with\n"
    "[[line.unit]]) lists, on one or more lines, and publishes their readings to an\n"
    "MQTT broker (with Home Assistant discovery) and on /metrics for Prometheus until\n"
    "SIGTERM or SIGINT, which publish offline and end with exit code 0. Never writes to\n"
    "a unit. A config that is not whole costs one line naming the file, line and\n"
    "column, and exit code 2, before any port is opened. A dead unit is asked every\n"
    "eighth cycle after three failed ones; a lost adapter is opened again once per\n"
    "interval. Standard error: one line per change of state. Linux builds only.\n\n";

void DefineServe(Definition& d) {
    // Added without AddCommand, so serve gets no port-loss footer and has only CONFIG and --trace.
    // TakeValues still runs TakeLineControl for it, on the starting "off" texts.
    CLI::App* serve = d.app.add_subcommand(
        "serve", "poll the units of a config and publish them to MQTT and Prometheus");
    serve->footer(std::string(ServeHelp) + ExitCodeHelp);
    d.commands.emplace_back(serve, Command::Serve);
    serve->add_option("CONFIG", d.invocation.configPath, "the TOML file (README, zorctl serve)")
        ->required();
    AddTrace(serve, d);
}

// What commission and audit do beyond their options.
constexpr const char* CommissionHelp =
    "PLAN is a CSV file (comma or semicolon; README, \"Commissioning a site\"): name,\n"
    "serial (or *), address, and optionally line, baud, parity, temperature_correction,\n"
    "humidity_correction, location. A plan that is not whole costs one line per fault\n"
    "and exit code 2 before the port is opened. One unit at a time: each is found (the\n"
    "factory settings first, then every address, rate and parity), read twice,\n"
    "written, restarted and checked at its new settings; one line each, PASS, FAIL\n"
    "or DONE (passed before, left untouched), and one JSON line in the results file.\n"
    "A unit no row names, or whose serial number does not read alike twice, is\n"
    "refused with nothing written. Then the unit is to be disconnected and the next\n"
    "one connected; Ctrl-C ends. Running it again goes on where it stopped.\n\n"
    "A port whose adapter is pulled out is waited for: opened again once a second,\n"
    "the bench goes on once it is back (a unit half done then is a FAIL). With\n"
    "--once the loss ends the command at once with exit code 3 and one line.\n\n";

constexpr const char* AuditHelp =
    "Read only. For each row of the line, one line: OK, MISSING (nothing answers),\n"
    "WRONG-SERIAL (another unit answers), DIFFERS (the right unit, other stored\n"
    "settings or corrections), CONFLICT (damaged or differing replies: more than one\n"
    "unit answers); then FACTORY-LEFT for a unit at the factory settings (address 1,\n"
    "19200 baud, even parity) that the plan does not put there. Asks each address\n"
    "only (scan --all sweeps the line). Exit code 0 only when every row is OK and\n"
    "nothing is left at the factory settings, 11 otherwise.\n\n";

void DefineCommission(Definition& d) {
    CLI::App* sub = AddCommand(d, "commission",
                               "set up a site's units one after another on a bench, from a plan",
                               Command::Commission);
    // Commission has no AddLine, so it gets no --address, --baud or --parity, and TakeValues skips
    // TakeLine for it.
    sub->footer(std::string(CommissionHelp) + ExitCodeHelp);
    AddPort(sub, d);
    sub->add_option("PLAN", d.invocation.site.planPath, "the site's plan (CSV)")->required();
    sub->add_option("--results", d.invocation.site.resultsPath,
                    "the results file, one JSON line per unit, appended to\n"
                    "(default: the plan's name with .results.jsonl)");
    sub->add_option("--operator", d.invocation.site.operatorName,
                    "who commissions, for the results (default: the login name)");
    sub->add_flag("--once", d.invocation.site.once,
                  "commission one unit and end: exit code 0 when it passed, 10 when not");
    AddLineControl(sub, d);
    AddTrace(sub, d);
}

void DefineAudit(Definition& d) {
    CLI::App* sub = AddCommand(d, "audit", "check an installed bus against its plan (read only)",
                               Command::Audit);
    // The footer set here replaces AddCommand's, so the port-loss help has to be joined in again
    // by hand.
    sub->footer(std::string(AuditHelp) + PortLossHelp + "\n\n" + ExitCodeHelp);
    AddPort(sub, d);
    sub->add_option("PLAN", d.invocation.site.planPath, "the site's plan (CSV)")->required();
    sub->add_option("--line", d.invocation.site.lineName,
                    "the plan's rows of this line (needed when the plan has a line column)");
    AddLineControl(sub, d);
    AddTrace(sub, d);
}

// What report makes, and when it refuses.
constexpr const char* ReportHelp =
    "Reads RESULTS, the JSON Lines file zorctl commission appends to (a record per\n"
    "unit tried), and writes the point list (--csv) and the commissioning certificate\n"
    "(--html); opens no port. A unit is its serial number: its last record counts. A\n"
    "record without a serial number or a plan's name is a unit refused on the bench:\n"
    "the certificate lists it apart, the point list leaves it out. The point list has\n"
    "a row per point (a unit that passed times temperature, humidity, formaldehyde):\n"
    "name,location,line,address,baud,parity,serial,firmware,quantity,register,\n"
    "function,type,scale,unit. A RESULTS that cannot be read, or a line of it that is\n"
    "no whole record (named with its line number), is a usage error: exit code 2,\n"
    "nothing written. Each output is written whole or not at all (a temporary file\n"
    "beside it takes its name at the end); one that cannot be written costs one line\n"
    "and exit code 7, and what was there stays.\n\n";

void DefineReport(Definition& d) {
    CLI::App* sub = AddCommand(
        d, "report", "make the point list and the commissioning certificate from a bench's results",
        Command::Report);
    sub->footer(std::string(ReportHelp) + ExitCodeHelp);
    SiteOptions& site = d.invocation.site;
    sub->add_option("RESULTS", site.resultsPath, "the results file of zorctl commission")
        ->type_name("FILE")
        ->required();
    sub->add_option("--csv", site.csvPath,
                    "write the point list for building-management systems to FILE")
        ->type_name("FILE");
    // CLI11 requires neither --csv nor --html; TakeReport refuses the command when both paths are
    // empty.
    sub->add_option("--html", site.htmlPath,
                    "write the commissioning certificate (HTML, printable on A4) to FILE")
        ->type_name("FILE");
}

void Define(Definition& d) {
    // require_subcommand(1) sets both the minimum and the maximum to one. A bare zorctl is
    // therefore a parse error and ends with Usage.
    d.app.require_subcommand(1);
    d.app.footer(std::string(AllPortLossHelp) + "\n\n" + ExitCodeHelp);
    // --version throws CLI::CallForVersion, a kind of CLI::Success, which ParseCommandLine catches
    // to print the text and end with Done.
    d.app.set_version_flag("--version", VersionText);
    AddCommand(d, "ports",
               "list the serial ports of this machine; on Linux, a port this user may not open "
               "is marked \"(no permission: ...)\" after it",
               Command::Ports);

    CLI::App* info = AddUnitCommand(d, "info", "show everything the unit tells", Command::Info);
    info->add_flag("--json", d.invocation.json,
                   "print one JSON object instead of text (bytes that are no UTF-8 become "
                   "U+FFFD)");
    DefineWatch(
        AddUnitCommand(d, "watch", "read the measurements once per interval", Command::Watch), d);
    DefineCorrect(AddUnitCommand(d, "correct",
                                 "write the corrections; prints the register value written, as "
                                 "the unit reports it back",
                                 Command::Correct),
                  d);
    DefineBus(
        AddUnitCommand(d, "bus",
                       "show or store the unit's bus settings, restart it; a setting the unit "
                       "confirms but does not store ends with exit 8, before any restart",
                       Command::Bus),
        d);
    CLI::App* scan = AddCommand(d, "scan", "look for ZOR units on a line", Command::Scan);
    AddPort(scan, d);
    AddLineControl(scan, d);
    AddTrace(scan, d);
    DefineScan(scan, d);
    DefineServe(d);
    DefineCommission(d);
    DefineAudit(d);
    DefineReport(d);
}

// Reads one option's text into `target`; false (with the problem reported)
// when it is no valid value.
template <typename T, typename Target>
bool Take(const char* option, const Parsed<T>& parsed, Target& target) {
    // parsed holds either a value or a problem text. The problem is printed after the option's
    // name, and the caller stops there.
    if (!parsed.value) {
        report::Problem(std::string(option) + ": " + parsed.problem);
        return false;
    }
    // Target may be a plain field or a std::optional; either one takes the value by assignment.
    target = *parsed.value;
    return true;
}

// An option with no default counts only when given.
template <typename T, typename Parse>
bool TakeIfGiven(const char* option, const std::string& text, Parse parse,
                 std::optional<T>& target) {
    // An empty text returns true at once and leaves target unset. So an option typed as an empty
    // string counts as not given.
    return text.empty() || Take(option, parse(text), target);
}

bool TakeLine(const OptionTexts& t, LineSettings& line) {
    // The && chain stops at the first option that fails, so only that one is reported. With both
    // --address and --baud invalid, only --address is named.
    return Take("--address", ParseAddress(t.address), line.unitAddress) &&
           Take("--baud", ParseBaud(t.baud), line.baudIndex) &&
           Take("--parity", ParseParity(t.parity), line.parityIndex);
}

bool TakeLineControl(const OptionTexts& t, LineControl& control) {
    return Take("--dtr", ParseDtr(t.dtr), control.dtr) &&
           Take("--rts", ParseRts(t.rts), control.rts);
}

bool TakeWatch(const OptionTexts& t, WatchOptions& watch) {
    return Take("--interval", ParseInterval(t.interval), watch.intervalSeconds) &&
           (t.count.empty() || Take("--count", ParseCount(t.count), watch.count));
}

bool TakeCorrect(const OptionTexts& t, CorrectOptions& correct) {
    if (!TakeIfGiven("--temperature", t.temperature, ParseCorrection, correct.temperature) ||
        !TakeIfGiven("--humidity", t.humidity, ParseCorrection, correct.humidity)) {
        return false;
    }
    // This runs after both parses, so an invalid value is reported instead of this message, never
    // along with it.
    if (!correct.temperature && !correct.humidity) {
        report::Problem("correct: nothing to write; give --temperature, --humidity or both");
        return false;
    }
    return true;
}

bool TakeBus(const OptionTexts& t, BusOptions& bus) {
    return TakeIfGiven("--set-address", t.setAddress, ParseAddress, bus.address) &&
           TakeIfGiven("--set-baud", t.setBaud, ParseBaud, bus.baudIndex) &&
           TakeIfGiven("--set-parity", t.setParity, ParseParity, bus.parityIndex);
}

bool TakeScan(const OptionTexts& t, ScanOptions& scan) {
    // With no options typed, these parse the starting texts "1-247", "19200" and "even".
    return Take("--addresses", ParseAddressSet(t.addresses), scan.addresses) &&
           Take("--baud", ParseBaudList(t.baudList), scan.baudIndices) &&
           Take("--parity", ParseParityList(t.parityList), scan.parityIndices);
}

bool TakeReport(const SiteOptions& site) {
    if (site.csvPath.empty() && site.htmlPath.empty()) {
        report::Problem("report: nothing to write; give --csv FILE, --html FILE or both");
        return false;
    }
    return true;
}

bool TakeValues(Definition& d) {
    Invocation& invocation = d.invocation;
    // Line control comes first for every command but ports. Serve and report add no --dtr or
    // --rts, so for them this parses the starting "off" texts.
    if (invocation.command != Command::Ports && !TakeLineControl(d.texts, invocation.lineControl)) {
        return false;
    }
    switch (invocation.command) {
    case Command::Ports:
    case Command::Scan:
    case Command::Serve:
    case Command::Commission:
    case Command::Audit:
    case Command::Report:
        break;
    default:
        // Reached by info, watch, correct and bus, whose line settings must be valid before
        // anything that depends on the command alone.
        if (!TakeLine(d.texts, invocation.line)) {
            return false;
        }
    }
    // Values that only one command has. Commands without any, such as info, serve, commission and
    // audit, end at true.
    switch (invocation.command) {
    case Command::Watch:
        return TakeWatch(d.texts, invocation.watch);
    case Command::Correct:
        return TakeCorrect(d.texts, invocation.correct);
    case Command::Bus:
        return TakeBus(d.texts, invocation.bus);
    case Command::Scan:
        return TakeScan(d.texts, invocation.scan);
    case Command::Report:
        return TakeReport(invocation.site);
    default:
        return true;
    }
}

} // namespace

ParseOutcome ParseCommandLine(int argc, const char* const* argv) {
    Definition d;
    Define(d);
    try {
        // CLI::Success, thrown for --help and --version, derives from CLI::ParseError. Its handler
        // must stay ahead of the ParseError one, or help would be reported as a problem.
        d.app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        // --help and --version: the text goes to standard output.
        d.app.exit(done);
        return {std::nullopt, ExitCode::Done};
    } catch (const CLI::ParseError& error) {
        // A parse error becomes one prefixed line on standard error that points to --help; no
        // usage text is printed.
        report::Problem(std::string(error.what()) + " (see " + ProgramName + " --help)");
        return {std::nullopt, ExitCode::Usage};
    }
    // parsed() tells whether a subcommand appeared; with require_subcommand(1), one of them
    // matches.
    for (const auto& [sub, command] : d.commands) {
        if (sub->parsed()) {
            d.invocation.command = command;
        }
    }
    // Whatever failed here has already been reported, by Take, TakeCorrect or TakeReport.
    if (!TakeValues(d)) {
        return {std::nullopt, ExitCode::Usage};
    }
    // d ends with this call, so the outcome carries its own copy of the invocation.
    return {d.invocation, ExitCode::Done};
}
