// XML answers of discovery read through the library's XML reader.

#include "discovery/xmltext.h"

#include <limits>

#include "quarn/convert.h"

namespace Corvane::Discovery {
namespace {

constexpr std::string_view kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view str) {
    while (!str.empty() && IsBlank(str.front())) {
        str.remove_prefix(1);
    }
    while (!str.empty() && IsBlank(str.back())) {
        str.remove_suffix(1);
    }
    return str;
}

std::string_view SkipBlanks(std::string_view str) {
    while (!str.empty() && IsBlank(str.front())) {
        str.remove_prefix(1);
    }
    return str;
}

/// Whether the pseudo-attributes of an XML declaration (its text after "<?xml", up to "?>")
/// name an encoding; true also when they are malformed, so that the parser refuses them.
bool DeclaresEncoding(std::string_view strAttributes) {
    for (std::string_view str = SkipBlanks(strAttributes); !str.empty(); str = SkipBlanks(str)) {
        size_t nEquals = str.find('=');
        if (nEquals == std::string_view::npos) {
            return true;  // a name without a value
        }
        std::string_view strName = Trimmed(str.substr(0, nEquals));
        str = SkipBlanks(str.substr(nEquals + 1));
        if (str.empty() || (str.front() != '"' && str.front() != '\'')) {
            return true;
        }
        size_t nClose = str.find(str.front(), 1);
        if (nClose == std::string_view::npos || strName == "encoding") {
            return true;
        }
        str.remove_prefix(nClose + 1);
    }
    return false;
}

}  // namespace

std::string WithEncodingDeclared(std::string_view strXml) {
    if (strXml.starts_with("\xEF\xBB\xBF")) {
        strXml.remove_prefix(3);
    }
    // "<?xml" and a blank begin a declaration; "<?xml-stylesheet" and the like are other
    // processing instructions.
    if (!strXml.starts_with("<?xml") || strXml.size() < 6 || !IsBlank(strXml[5])) {
        return std::string(kUtf8Declaration).append(strXml);
    }
    size_t nEnd = strXml.find("?>");
    if (nEnd == std::string_view::npos || DeclaresEncoding(strXml.substr(5, nEnd - 5))) {
        return std::string(strXml);
    }
    return std::string(kUtf8Declaration).append(strXml.substr(nEnd + 2));
}

bool XmlDocument::Load(std::string_view strXml) {
    std::string strDeclared = WithEncodingDeclared(strXml);
    if (strDeclared.size() > std::numeric_limits<unsigned>::max()) {
        return false;
    }
    return m_reader.Load(reinterpret_cast<const unsigned char*>(strDeclared.data()),
                         static_cast<unsigned>(strDeclared.size())) != 0;
}

std::vector<XmlDocument::Element*> XmlDocument::Children(Element* pParent,
                                                         std::wstring_view strName) {
    std::vector<Element*> found;
    std::wstring strChild;
    for (Element* pChild = m_reader.ChildElement(pParent, &strChild); pChild != nullptr;
         pChild = m_reader.NextElement(pChild, &strChild)) {
        if (strChild == strName) {
            found.push_back(pChild);
        }
    }
    return found;
}

XmlDocument::Element* XmlDocument::Child(Element* pParent, std::wstring_view strName) {
    std::vector<Element*> found = Children(pParent, strName);
    return found.empty() ? nullptr : found.front();
}

std::string XmlDocument::Text(Element* pElement) {
    std::wstring strText;
    if (m_reader.GetEntity(pElement, strText) == 0) {
        return "";
    }
    return std::string(Trimmed(Quarn::wcs_to_utf8(strText)));
}

std::string XmlDocument::ChildText(Element* pParent, std::wstring_view strName) {
    return Text(Child(pParent, strName));
}

std::vector<std::string> Words(std::string_view strText) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < strText.size()) {
        while (i < strText.size() && IsBlank(strText[i])) {
            ++i;
        }
        size_t nStart = i;
        while (i < strText.size() && !IsBlank(strText[i])) {
            ++i;
        }
        if (i > nStart) {
            words.emplace_back(strText.substr(nStart, i - nStart));
        }
    }
    return words;
}

}  // namespace Corvane::Discovery
