/*
 * Reads a unit's identity and then its serial number, twice over, and reduces what happened to one
 * SerialReads outcome. Each pass probes identity first, and any failure returns at once with
 * failedRead naming that pass and only the fields its outcome uses filled in. The outcome is Alike
 * only when both passes read a serial and the two agree.
 */
#include "zorctl/site/serial_reads.h"

#include "zorctl/link/unit_link.h"

#include <optional>

namespace {

constexpr int Reads = 2;

} // namespace

SerialReads ReadSerialTwice(UnitLink& link) {
    using Outcome = SerialReads::Outcome;
    SerialReads reads;
    std::optional<std::uint32_t> first;
    for (int read = 0; read < Reads; ++read) {
        // Set before each pass so that any early return reports this pass; a run that ends Alike
        // leaves it at 1.
        reads.failedRead = read;
        const UnitLink::Probe probe = link.ProbeIdentity();
        if (probe == UnitLink::Probe::Lost || link.PortLost()) {
            reads.outcome = Outcome::Lost;
            return reads;
        }
        if (probe == UnitLink::Probe::Other) {
            reads.outcome = Outcome::OtherIdentity;
            reads.identity = link.Identity();
            return reads;
        }
        if (probe == UnitLink::Probe::Silent && link.RefusedIdentity()) {
            reads.outcome = Outcome::Refused;
            reads.exception = link.Unit().LastException();
            return reads;
        }
        std::uint32_t serial = 0;
        const bool identified = probe == UnitLink::Probe::Compatible;
        if (!identified || !link.Unit().ReadSerialNumber(serial)) {
            // A lost port outranks the read's own failure; otherwise the probe decides, so a
            // Silent probe that was not refused gives IdentityFailed and a Compatible one whose
            // serial read failed gives SerialFailed.
            reads.outcome = link.PortLost() ? Outcome::Lost
                            : identified    ? Outcome::SerialFailed
                                            : Outcome::IdentityFailed;
            reads.damaged = link.Unit().ReplyDamaged();
            return reads;
        }
        // The first pass only stores its serial; the second compares, and on a mismatch both
        // numbers are returned in read order.
        if (first && *first != serial) {
            reads.outcome = Outcome::Differ;
            reads.serial = *first;
            reads.otherSerial = serial;
            return reads;
        }
        first = serial;
    }
    reads.outcome = Outcome::Alike;
    reads.serial = *first;
    return reads;
}
