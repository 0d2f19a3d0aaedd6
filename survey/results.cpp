#include "results.h"

#include <locale>

#include "quarn/convert.h"

namespace Corvane {

std::wstring ClassifyAnswer(int nExchanged, const char* pszAnswer, long nStatus) {
    if (nExchanged == 0) {
        return kNoResponse;
    }
    std::string strAnswer(pszAnswer);
    size_t nKey = strAnswer.find(kLicenceKey);
    if (nKey != std::string::npos) {
        return Quarn::mbs_to_tcs(
            strAnswer.substr(nKey + std::char_traits<char>::length(kLicenceKey)), std::locale());
    }
    if (strAnswer.find("401") != std::string::npos || nStatus == 401) {
        return kInvalidLogin;
    }
    return kNoLicense;
}

}  // namespace Corvane
