// The program's directory and name, from the executable's path.

#include "programdir.h"

#include "quarn/module.h"

namespace Corvane {

bool GetProgramDir(std::wstring& strDir) {
    std::wstring strPath;
    Quarn::GetModulePath(strPath);
    size_t nSlash = strPath.rfind(L'/');
    if (nSlash == std::wstring::npos || nSlash == 0) {
        return false;
    }
    strDir = strPath.substr(0, nSlash);
    return true;
}

std::wstring GetAppName() {
    std::wstring strPath;
    Quarn::GetModulePath(strPath);
    std::wstring strName = strPath.substr(strPath.rfind(L'/') + 1);
    size_t nDot = strName.rfind(L'.');
    return nDot == std::wstring::npos || nDot == 0 ? strName : strName.substr(0, nDot);
}

}  // namespace Corvane
