// corvane-cli's exit statuses and its message for a step that failed.

#pragma once

#include <cstdio>
#include <string>

namespace Corvane::Cli {

constexpr int kExitAnswered = 0;
constexpr int kExitUnanswered = 1;
constexpr int kExitUsage = 2;

/// Writes "corvane-cli: <message>" to stderr; returns kExitUsage.
inline int Fail(const std::string& strMessage) {
    fprintf(stderr, "corvane-cli: %s\n", strMessage.c_str());
    return kExitUsage;
}

}  // namespace Corvane::Cli
