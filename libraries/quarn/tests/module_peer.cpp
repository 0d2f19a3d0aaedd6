// Helper process of the module tests.
//
//   quarn_module_peer path          prints, one per line as UTF-8: the string form of
//                                   GetModulePath, the string form of GetModuleDir, and the buffer
//                                   forms of both with room for 4096 characters
//   quarn_module_peer exists PID    exits with IsExistProcess(PID)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quarn/convert.h"
#include "quarn/module.h"

namespace {

void PrintLine(const std::wstring& text) {
    std::printf("%s\n", Quarn::wcs_to_utf8(text).c_str());
}

int PrintPaths() {
    std::wstring path, dir;
    Quarn::GetModulePath(path);
    Quarn::GetModuleDir(dir);
    static wchar_t szPath[4096], szDir[4096];
    Quarn::GetModulePath(szPath, 4096);
    Quarn::GetModuleDir(szDir, 4096);
    PrintLine(path);
    PrintLine(dir);
    PrintLine(szPath);
    PrintLine(szDir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "path") == 0) {
        return PrintPaths();
    }
    if (argc == 3 && std::strcmp(argv[1], "exists") == 0) {
        return Quarn::IsExistProcess(
            static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    }
    return 100;
}
