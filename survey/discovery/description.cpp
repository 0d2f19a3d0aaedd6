// The UPnP device description of an SSDP answer: fetched and read.

#include "discovery/description.h"

#include <cstdlib>
#include <vector>

#include "discovery/messages.h"
#include "discovery/xmltext.h"
#include "httpget.h"
#include "results.h"

namespace Corvane::Discovery {

bool ParseDescription(std::string_view strXml, DeviceDescription& description) {
    XmlDocument doc;
    if (!doc.Load(strXml)) {
        return false;
    }
    XmlDocument::Element* pDevice = doc.Child(doc.Root(), L"device");
    if (pDevice == nullptr) {
        return false;
    }
    description.strDeviceType = doc.ChildText(pDevice, L"deviceType");
    description.strManufacturer = doc.ChildText(pDevice, L"manufacturer");
    description.strModel = doc.ChildText(pDevice, L"modelName");
    description.strSerial = doc.ChildText(pDevice, L"serialNumber");
    description.strUdn = IdentityOf(doc.ChildText(pDevice, L"UDN"));
    description.strPresentationUrl = doc.ChildText(pDevice, L"presentationURL");
    return true;
}

const std::vector<const char*>& ProxyVariables() {
    static const std::vector<const char*> kNames = {"http_proxy", "https_proxy", "all_proxy",
                                                    "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};
    return kNames;
}

bool FetchDescription(const std::string& strUrl, const FetchLimits& limits, std::string& strBody,
                      std::string& strError) {
    for (const char* pszName : ProxyVariables()) {
        const char* pszValue = getenv(pszName);
        if (pszValue != nullptr && *pszValue != '\0') {
            strError = std::string("not fetched while ") + pszName + " names a proxy";
            return false;
        }
    }
    std::optional<Url> url = ParseUrl(strUrl);
    if (!url) {
        strError = "not an http or https URL";
        return false;
    }
    ConnectInfo info;
    info.nSecure = url->bHttps ? 1 : 0;
    info.strHost = url->strHost;
    info.strPort = url->strPort;
    info.options.nConnectTimeoutMs = limits.nConnectTimeoutMs;
    info.options.nExchangeSeconds = limits.nMaxTimeSeconds;
    info.options.nStallSeconds = limits.nMaxTimeSeconds;
    info.options.bInsecure = true;
    info.options.bAllowBasicHttp = false;
    // One byte more than a description may hold, so that a longer one shows as cut.
    std::vector<char> buffer(kMaxDescriptionBytes + 2, '\0');
    auto nLength = static_cast<unsigned>(buffer.size());
    size_t nQuery = url->strPath.find('?');
    std::string strObject = url->strPath.substr(0, nQuery);
    std::string strQuery = nQuery == std::string::npos ? "" : url->strPath.substr(nQuery + 1);
    HttpGet(nLength, info, strObject, strQuery, buffer.data());
    ResultReason reason{info.reason, info.nStatus, false};
    if (info.reason == Reason::AnswerCut || nLength > kMaxDescriptionBytes) {
        strError = "longer than " + std::to_string(kMaxDescriptionBytes) + " bytes";
        return false;
    }
    if (info.reason != Reason::Ok || info.nStatus != 200) {
        strError = info.reason == Reason::Ok ? "HTTP status " + std::to_string(info.nStatus)
                                             : ReasonText(reason);
        return false;
    }
    strBody.assign(buffer.data(), nLength);
    return true;
}

}  // namespace Corvane::Discovery
