// zorctl ports' mark of a port this user may not open, decided without
// opening it: the kernel's own access check of the device node, for a user
// inside and outside the node's group.
#include "zorctl/ports/port_list.h"

#include "foreign_port.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct Case {
    const char* what;
    mode_t mode;
    bool inGroup;
    const char* refusal; // with %s for the group's name; empty: none
};

class PortRefusal : public ::testing::TestWithParam<Case> {};

TEST_P(PortRefusal, RefusalIsToldWithoutOpening) {
    const Case& c = GetParam();
    ForeignPort port(c.mode);
    if (!port.Usable()) {
        if (LabRunsAsRoot()) {
            FAIL() << "the lab runs as root, yet the pty could not be given to dialout";
        }
        GTEST_SKIP() << "needs root";
    }
    std::vector<gid_t> groups;
    if (c.inGroup) {
        groups.push_back(port.Group());
    }
    char expected[128];
    std::snprintf(expected, sizeof expected, c.refusal, "dialout");
    // The child reports whether the text was the one expected: 0 yes, 1 no.
    const int status = port.AsNobody(groups, [&] {
        const std::string refusal = port_list::Refusal(port.Path());
        if (refusal != expected) {
            std::fprintf(stderr, "refusal: \"%s\"\n", refusal.c_str());
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << c.what << " (" << ForeignPort::NotNobody
                         << ": could not become nobody)";
}

INSTANTIATE_TEST_SUITE_P(
    NodeModesAndGroups, PortRefusal,
    ::testing::Values(Case{"outside the group", 0660, false, "no permission: group %s, mode 0660"},
                      Case{"inside the group", 0660, true, ""},
                      Case{"open to everyone", 0666, false, ""},
                      Case{"the group may only read", 0640, true,
                           "no permission: group %s, mode 0640"},
                      Case{"the owner alone", 0600, true, "no permission: group %s, mode 0600"}));

TEST(PortRefusal, NothingIsToldOfAPortThatIsNotThere) {
    EXPECT_EQ(port_list::Refusal("/dev/zorctl-no-such-port"), "");
}

} // namespace
