#include "simulator.h"

#include "state_file.h"
#include "text_number.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace zorsim {

namespace {

constexpr std::size_t ReadChunk = 512;
constexpr Micros StateRefresh = std::chrono::seconds(1);
constexpr long long NanosPerMicro = 1000;
constexpr long long MicrosPerSecond = 1000000;
// What a collision leaves of a byte: anything but what was sent.
constexpr std::uint8_t CollisionNoise = 0xA5;

enum PollSlot { SignalSlot, LineSlot, ControlSlot, SlotCount };

timespec TimeSpec(Micros span) {
    long long micros = std::max<long long>(span.count(), 0);
    return timespec{static_cast<time_t>(micros / MicrosPerSecond),
                    static_cast<long>((micros % MicrosPerSecond) * NanosPerMicro)};
}

int StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return -1;
    }
    return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

} // namespace

Simulator::Simulator(Options options)
    : options_(std::move(options)), unit_(options_.unit), start_(std::chrono::steady_clock::now()) {
    for (const UnitSettings& other : options_.others) {
        others_.emplace_back(other);
    }
}

Simulator::~Simulator() {
    if (linkMade_) {
        unlink(options_.link.c_str());
    }
    if (!options_.state.empty()) {
        unlink(options_.state.c_str());
    }
    if (signalFd_ >= 0) {
        close(signalFd_);
    }
}

bool Simulator::Start(std::string& error) {
    std::signal(SIGPIPE, SIG_IGN);
    signalFd_ = StopSignals();
    if (signalFd_ < 0) {
        error = std::string("signalfd: ") + std::strerror(errno);
        return false;
    }
    if (!Plug(error)) {
        return false;
    }
    if (!options_.control.empty() && !(control_ = ControlFifo::Create(options_.control, error))) {
        return false;
    }
    if (!(log_ = TrafficLog::Open(options_.log, error))) {
        return false;
    }
    WriteState();
    std::printf("%s\n", line_->ToolPath().c_str());
    std::fflush(stdout);
    return true;
}

// A new line each time, as an adapter plugged in again gets a new device
// behind the same name: the link is pointed at the new pty.
bool Simulator::Plug(std::string& error) {
    if (line_) {
        return true;
    }
    line_ = options_.device.empty() ? LineDevice::CreatePty(error)
                                    : LineDevice::OpenDevice(options_.device, error);
    if (!line_) {
        return false;
    }
    if (!options_.link.empty()) {
        unlink(options_.link.c_str());
        if (symlink(line_->ToolPath().c_str(), options_.link.c_str()) != 0) {
            error = options_.link + ": " + std::strerror(errno);
            line_.reset();
            return false;
        }
        linkMade_ = true;
    }
    return true;
}

// Closing every descriptor of our side hangs up the tool's end, which is
// what a pulled USB adapter looks like; the name goes away with it.
void Simulator::Unplug() {
    if (linkMade_) {
        unlink(options_.link.c_str());
        linkMade_ = false;
    }
    line_.reset();
    burst_.clear();
    outgoing_.clear();
    lineFreeAt_ = Micros(0); // what was due on the line went with it
}

void Simulator::Carry(ControlCommand::Kind kind) {
    using Kind = ControlCommand::Kind;
    switch (kind) {
    case Kind::Unplug:
        Unplug();
        break;
    case Kind::Reset:
        // A unit brought back to its start has nothing left to say, and its
        // next reply waits for no reply of before.
        outgoing_.clear();
        lineFreeAt_ = Micros(0);
        if (line_) {
            line_->RestoreToolSettings();
        }
        PlugIn(); // and is plugged in
        break;
    case Kind::Plug:
        PlugIn();
        break;
    default:
        break;
    }
}

void Simulator::PlugIn() {
    std::string error;
    if (!Plug(error)) {
        std::fprintf(stderr, "zorsim: plugging in again: %s\n", error.c_str());
    }
}

Micros Simulator::Now() const {
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start_);
}

int Simulator::Run() {
    pollfd slots[SlotCount] = {};
    slots[SignalSlot] = {signalFd_, POLLIN, 0};
    slots[LineSlot] = {line_->Fd(), POLLIN, 0};
    slots[ControlSlot] = {control_ ? control_->Fd() : -1, POLLIN, 0};
    for (;;) {
        slots[LineSlot].fd = line_ ? line_->Fd() : -1; // nothing to watch while unplugged
        Micros wait = NextWake() - Now();
        timespec timeout = TimeSpec(wait);
        int ready = ppoll(slots, SlotCount, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            std::perror("zorsim: poll");
            return 1;
        }
        if ((slots[SignalSlot].revents & POLLIN) != 0) {
            return 0;
        }
        if ((slots[LineSlot].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadLine()) {
            std::fprintf(stderr, "zorsim: the line is gone\n");
            return 1;
        }
        if ((slots[ControlSlot].revents & POLLIN) != 0) {
            ReadControl();
        }
        Micros now = Now();
        if (!burst_.empty() && now >= burstLast_ + FrameSilence(unit_.ActiveLine())) {
            EndBurst();
        }
        SendDue();
        if (now >= lastStateWrite_ + StateRefresh) {
            WriteState();
        }
    }
}

Micros Simulator::NextWake() const {
    Micros wake = lastStateWrite_ + StateRefresh;
    if (!burst_.empty()) {
        wake = std::min(wake, burstLast_ + FrameSilence(unit_.ActiveLine()));
    }
    if (!outgoing_.empty()) {
        wake = std::min(wake, outgoing_.front().at);
    }
    return wake;
}

bool Simulator::ReadLine() {
    std::uint8_t buffer[ReadChunk];
    for (;;) {
        ssize_t got = read(line_->Fd(), buffer, sizeof buffer);
        if (got > 0) {
            TakeBytes(buffer, static_cast<std::size_t>(got), Now());
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        return false;
    }
}

void Simulator::ReadControl() {
    for (const std::string& line : control_->ReadLines()) {
        if (auto kind = Route(line)) {
            Carry(*kind);
        }
        WriteState();
    }
}

std::optional<ControlCommand::Kind> Simulator::Route(std::string_view line) {
    ++commands_;
    constexpr std::string_view Prefix = "unit ";
    std::size_t start = line.find_first_not_of(" \t");
    std::string_view rest = start == std::string_view::npos ? line : line.substr(start);
    std::optional<ControlCommand::Kind> kind;
    if (rest.substr(0, Prefix.size()) == Prefix) {
        rest.remove_prefix(Prefix.size());
        std::size_t space = rest.find(' ');
        auto number = ParseNumber(rest.substr(0, space), 1, static_cast<long>(others_.size()) + 1);
        if (number && space != std::string_view::npos) {
            Unit& unit = *number == 1 ? unit_ : others_[static_cast<std::size_t>(*number - 2)];
            kind = unit.Command(rest.substr(space + 1));
        }
    } else {
        kind = unit_.Command(line);
        for (Unit& other : others_) {
            other.Command(line);
        }
    }
    if (!kind) {
        ++badCommands_;
    }
    return kind;
}

// A frame is what comes between two silences of the frame silence: bytes
// that follow sooner belong to it, however many requests they hold, and
// spoil it as they would on a real line. The gap is timed by the moment each
// read returns. A pty hands over each write of the tool in one piece and
// poll wakes us as it lands, so the gap seen is the real one give or take
// the scheduler's wake-up jitter (about a millisecond on a loaded two-core
// machine), which only matters for writes of the tool that are that close to
// the silence. Bytes read after the silence has run out close the frame
// before them first. A stall of ours longer than the gap between two writes
// does glue them, though: both have landed before the one read that takes
// them, and nothing tells that there was a gap.
void Simulator::TakeBytes(const std::uint8_t* bytes, std::size_t count, Micros now) {
    LineSettings line = unit_.ActiveLine();
    if (!burst_.empty() && now >= burstLast_ + FrameSilence(line)) {
        EndBurst();
    }
    if (burst_.empty()) {
        burstFirst_ = now;
        burstCollided_ = false;
    }
    burstLast_ = now;
    burst_.insert(burst_.end(), bytes, bytes + count);
    if (options_.pace) {
        Micros onLineUntil = burstFirst_ + CharacterTime(line) * static_cast<long>(burst_.size());
        burstCollided_ = Collide(burstFirst_, onLineUntil, now) || burstCollided_;
    }
}

// RS-485 is half-duplex: the tool's bytes on the line while the unit's own
// transmission holds it (or starts) garble both. What of the unit's bytes
// has not reached the tool yet arrives spoilt; the tool's frame is lost.
bool Simulator::Collide(Micros from, Micros to, Micros now) {
    bool collided = false;
    for (Chunk& chunk : outgoing_) {
        if (chunk.bytes.empty() || chunk.lineFrom >= to || chunk.lineTo <= from) {
            continue;
        }
        for (std::uint8_t& byte : chunk.bytes) {
            byte ^= CollisionNoise;
        }
        if (!collided) {
            log_->Write("tx", now, {}, "collision: the unit's bytes still to come are garbled");
        }
        collided = true;
    }
    return collided;
}

void Simulator::EndBurst() {
    HandleFrame(unit_.ActiveLine());
    burst_.clear();
}

void Simulator::HandleFrame(const LineSettings& line) {
    const Bytes& frame = burst_;
    Micros now = Now();
    auto tool = line_->ToolSettings();
    Outcome outcome;
    if (burstCollided_) {
        outcome = unit_.RejectFrame(frame, "collided with the unit's own bytes on the line");
    } else if (options_.strictLine && others_.empty() && !(tool && tool->Matches(line))) {
        std::string seen = tool ? tool->Text() : "unknown";
        outcome = unit_.RejectFrame(frame, "line " + seen + " differs from unit " + line.Text());
    } else {
        outcome = HearFrame(line, now);
    }
    std::string meaning = outcome.meaning;
    if (outcome.disposition == Disposition::Answered && !outcome.transmission) {
        meaning += "; reply withheld: " + outcome.replyMeaning;
    }
    log_->Write("rx", burstFirst_, frame, meaning);
    if (outcome.transmission) {
        Schedule(*outcome.transmission, line, outcome.replyMeaning, replyTurnaround_);
    }
    WriteState();
}

// Every unit of the line hears every frame; those it is not for it ignores,
// and with --strict-line so does each unit whose own rate and parity the
// frame was not sent at (units of one bus may be left at different ones).
// Two units that answer one request drive the line at once: where their
// replies overlap, each byte arrives spoilt.
Outcome Simulator::HearFrame(const LineSettings& line, Micros now) {
    replyTurnaround_ = unit_.Turnaround();
    if (others_.empty()) {
        return unit_.HandleFrame(burst_, now);
    }
    auto tool = line_->ToolSettings();
    const auto hear = [&](Unit& unit) {
        if (options_.strictLine && !(tool && tool->Matches(unit.ActiveLine()))) {
            return unit.RejectFrame(burst_, "line differs from unit " + unit.ActiveLine().Text());
        }
        return unit.HandleFrame(burst_, now);
    };
    std::vector<std::pair<std::size_t, Outcome>> heard;
    heard.emplace_back(1, hear(unit_));
    for (std::size_t i = 0; i < others_.size(); ++i) {
        heard.emplace_back(i + 2, hear(others_[i]));
    }
    (void)line;
    Outcome merged;
    std::vector<std::string> meanings;
    std::vector<std::string> replies;
    for (auto& [number, outcome] : heard) {
        if (outcome.disposition == Disposition::Ignored ||
            outcome.disposition == Disposition::BadFrame) {
            continue;
        }
        std::string unitName = "unit " + std::to_string(number);
        meanings.push_back(unitName + ": " + outcome.meaning);
        merged.disposition = outcome.disposition;
        if (!outcome.transmission) {
            if (outcome.disposition == Disposition::Answered) {
                replies.push_back(unitName + " withheld: " + outcome.replyMeaning);
            }
            continue;
        }
        replies.push_back(unitName + ": " + outcome.replyMeaning);
        Unit& unit = number == 1 ? unit_ : others_[number - 2];
        if (!merged.transmission) {
            merged.transmission = std::move(outcome.transmission);
            replyTurnaround_ = unit.Turnaround();
            continue;
        }
        Bytes& into = merged.transmission->bytes;
        const Bytes& more = outcome.transmission->bytes;
        for (std::size_t k = 0; k < more.size(); ++k) {
            if (k < into.size()) {
                into[k] = static_cast<std::uint8_t>(into[k] ^ more[k] ^ CollisionNoise);
            } else {
                into.push_back(more[k]);
            }
        }
        merged.transmission->delay =
            std::min(merged.transmission->delay, outcome.transmission->delay);
        replyTurnaround_ = std::min(replyTurnaround_, unit.Turnaround());
    }
    if (meanings.empty()) {
        return std::move(heard.front().second); // ignored (or bad) as the first unit tells it
    }
    for (const std::string& meaning : meanings) {
        merged.meaning += (merged.meaning.empty() ? "" : "; ") + meaning;
    }
    for (const std::string& reply : replies) {
        merged.replyMeaning += (merged.replyMeaning.empty() ? "" : "; ") + reply;
    }
    if (merged.transmission && replies.size() > 1) {
        merged.replyMeaning += " [collided: the replies overlap on the line]";
    }
    return merged;
}

void Simulator::Schedule(const Transmission& transmission, const LineSettings& line,
                         std::string meaning, Micros turnaround) {
    const Bytes& bytes = transmission.bytes;
    // The unit turns the request round once its frame has ended: on a paced
    // line that is the request's own wire time and the silence after it.
    Micros frameEnd = options_.pace ? burstFirst_ + PacedReplyOffset(line, burst_.size()) : Now();
    Micros start = std::max(frameEnd + turnaround, lineFreeAt_) + transmission.delay;
    Micros character = options_.pace ? CharacterTime(line) : Micros(0);
    Micros step = transmission.gap + character;
    if (bytes.empty()) {
        outgoing_.push_back({start, {}, bytes, std::move(meaning)});
        return;
    }
    if (step == Micros(0)) {
        outgoing_.push_back({start, bytes, bytes, std::move(meaning)});
        lineFreeAt_ = start;
        return;
    }
    // On a paced line a byte reaches the tool when its last bit is on the
    // wire, one character time after it started.
    Micros firstArrival = start + character;
    Micros end = start + step * static_cast<long>(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        Chunk chunk{firstArrival + step * static_cast<long>(i), {bytes[i]}, {}, {}, start, end};
        if (i == 0) {
            chunk.reply = bytes;
            chunk.meaning = std::move(meaning);
        }
        outgoing_.push_back(std::move(chunk));
    }
    lineFreeAt_ = end;
}

void Simulator::SendDue() {
    if (!line_) {
        return;
    }
    Micros now = Now();
    while (!outgoing_.empty() && outgoing_.front().at <= now) {
        Chunk& chunk = outgoing_.front();
        if (!chunk.meaning.empty()) {
            log_->Write("tx", now, chunk.reply, chunk.meaning);
        }
        line_->Send(chunk.bytes.data(), chunk.bytes.size());
        outgoing_.pop_front();
    }
}

void Simulator::WriteState() {
    Micros now = Now();
    // Kept without a state file too: the next refresh is a wake-up time, and
    // one left in the past would turn the wait for the line into a busy loop.
    lastStateWrite_ = now;
    if (options_.state.empty()) {
        return;
    }
    StateEntries entries = unit_.StateEntries(now);
    auto tool = line_ ? line_->ToolSettings() : std::nullopt;
    entries.emplace_back("tool_line", tool ? tool->Text() : "unknown");
    entries.emplace_back("tool_flags", tool ? tool->flags : "unknown");
    entries.emplace_back("strict_line", options_.strictLine ? "on" : "off");
    entries.emplace_back("pace", options_.pace ? "on" : "off");
    entries.emplace_back("plugged", line_ ? "on" : "off");
    // The line's control lines, whichever unit they were for.
    for (auto& [key, value] : entries) {
        if (key == "commands") {
            value = std::to_string(commands_);
        } else if (key == "bad_commands") {
            value = std::to_string(badCommands_);
        }
    }
    entries.emplace_back("units", std::to_string(others_.size() + 1));
    for (std::size_t i = 0; i < others_.size(); ++i) {
        std::string prefix = "unit" + std::to_string(i + 2) + ".";
        for (auto& [key, value] : others_[i].StateEntries(now)) {
            if (key != "commands" && key != "bad_commands") {
                entries.emplace_back(prefix + key, value);
            }
        }
    }
    WriteStateFile(options_.state, entries);
}

} // namespace zorsim
