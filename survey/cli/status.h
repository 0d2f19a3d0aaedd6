// corvane-cli's exit statuses and its message for a step that failed.

#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "fdio.h"

namespace Corvane::Cli {

constexpr int kExitAnswered = 0;
constexpr int kExitUnanswered = 1;
constexpr int kExitUsage = 2;

/// Writes "corvane-cli: <message>" to stderr; returns kExitUsage.
inline int Fail(const std::string& strMessage) {
    fprintf(stderr, "corvane-cli: %s\n", strMessage.c_str());
    return kExitUsage;
}

/// Names the file strPath that cannot be written (as "the <strWhat> <strPath>" when strWhat is
/// given) and why, from the errno nError; returns kExitUsage.
inline int CannotWrite(const std::string& strPath, int nError, std::string_view strWhat = {}) {
    std::string strFile = strWhat.empty() ? strPath : "the " + std::string(strWhat) + " " + strPath;
    return Fail("cannot write " + strFile + ": " + WriteErrorReason(strPath, nError));
}

}  // namespace Corvane::Cli
