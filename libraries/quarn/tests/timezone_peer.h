#pragma once

// Running the time-zone suites' helper process (timezone_peer.cpp, whose path the suites get as
// QUARN_TIMEZONE_PEER) and reading its answers.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "peer.h"

namespace QuarnTest {

/// Runs the helper process with `args` to its end, expecting exit status 0; its output's lines.
inline std::vector<std::string> RunZonePeer(const std::vector<std::string>& args) {
    std::string output;
    EXPECT_EQ(RunPeer(QUARN_TIMEZONE_PEER, args, &output), 0) << output;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace QuarnTest
