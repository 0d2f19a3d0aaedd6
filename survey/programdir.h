#pragma once

#include <string>

namespace Corvane {

/// The program's directory (the executable's path up to its last '/'), without a trailing '/'.
/// False, and strDir untouched, when the path has no '/' or its only '/' is the first character.
bool GetProgramDir(std::wstring& strDir);

/// The program's name as message boxes show it: the executable's file name without extension.
std::wstring GetAppName();

}  // namespace Corvane
