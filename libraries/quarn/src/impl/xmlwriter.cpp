// The XML writer on libxml2's text writer: a document built in memory from wide text and saved.

#include "quarn/xmlwriter.h"

#include <cfenv>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <langinfo.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <unistd.h>

#include "quarn/guid.h"
#include "regular_file.h"
#include "utf8_view.h"
#include "xml_text.h"

namespace Quarn {

struct XmlWriterPrivateData {
    xmlBufferPtr pBuffer = nullptr;
    // Writes into pBuffer; exists only between BeginDocument and EndDocument.
    xmlTextWriterPtr pWriter = nullptr;
    // The UTF-8 forms of the name and of the text of the call being made, kept for the next calls.
    std::string strName;
    std::string strText;
};

namespace {

const xmlChar* ToXmlChars(const std::string& strText) {
    return reinterpret_cast<const xmlChar*>(strText.c_str());
}

// What a name names: an element may not carry the prefix "xmlns", which only namespace
// declarations (attributes) carry.
enum class NameOf { kElement, kAttribute };

// `strName` in UTF-8 for libxml2, or null (which libxml2 refuses) when it does not convert or is
// no qualified name (a name, or two joined by one colon, neither holding a colon): libxml2 writes
// a name as it stands, so "a b" or "a><b" would put other markup in the document, and "a:b:c",
// ":a" or "a:" (or an element "xmlns:a") would give one that a reader of namespaces refuses.
const xmlChar* XmlName(XmlWriterPrivateData& data, const std::wstring& strName, NameOf kind) {
    if (!Impl::WideToXmlText(strName, data.strName)) {
        return nullptr;
    }
    const xmlChar* pszName = ToXmlChars(data.strName);
    if (xmlValidateQName(pszName, 0) != 0) {
        return nullptr;
    }
    if (kind == NameOf::kElement && data.strName.rfind("xmlns:", 0) == 0) {
        return nullptr;
    }
    return pszName;
}

// `strText` in UTF-8 for libxml2, or null (which libxml2 refuses) when it does not convert.
const xmlChar* XmlText(XmlWriterPrivateData& data, const std::wstring& strText) {
    return Impl::WideToXmlText(strText, data.strText) ? ToXmlChars(data.strText) : nullptr;
}

// The text of a number for libxml2, formatted into the object itself.
class NumberText {
public:
    explicit NumberText(long long nValue) { Finish(std::to_chars(m_sz, End(), nValue)); }
    explicit NumberText(unsigned long long nValue) { Finish(std::to_chars(m_sz, End(), nValue)); }
    // "%lf": fixed notation with six decimals, the exact value rounded in the current rounding
    // mode, and the current C locale's decimal separator. std::to_chars gives the same digits
    // when rounding to nearest, several times faster; the separator is put in when it is one
    // ASCII character. Otherwise the C library formats the number, in wide characters (the
    // locale's separator as a wide character), and the text is converted as any other.
    explicit NumberText(double dValue) {
        const char* pszSeparator = nl_langinfo(RADIXCHAR);
        if (std::fegetround() == FE_TONEAREST && IsAsciiChar(pszSeparator)) {
            Finish(std::to_chars(m_sz, End(), dValue, std::chars_format::fixed, 6));
            if (char* pPoint = std::strchr(m_sz, '.')) {
                *pPoint = pszSeparator[0];
            }
            return;
        }
        wchar_t szWide[kMaxChars];
        const int nLength = std::swprintf(szWide, kMaxChars, L"%lf", dValue);
        std::string strText;
        if (!Impl::WideToXmlText(
                nLength < 0 ? std::wstring() : std::wstring(szWide, szWide + nLength), strText)) {
            m_bText = false;
            return;
        }
        m_sz[strText.copy(m_sz, kMaxChars - 1)] = '\0';
    }

    // Null when the text does not convert.
    const xmlChar* Get() const {
        return m_bText ? reinterpret_cast<const xmlChar*>(m_sz) : nullptr;
    }

private:
    // "%lf" of the largest double: 309 digits, the separator and six decimals.
    static constexpr std::size_t kMaxChars = 400;

    static bool IsAsciiChar(const char* psz) {
        return psz[0] != '\0' && static_cast<unsigned char>(psz[0]) < 0x80 && psz[1] == '\0';
    }

    char* End() { return m_sz + kMaxChars - 1; }
    void Finish(std::to_chars_result result) {
        *(result.ec == std::errc() ? result.ptr : m_sz) = '\0';
    }

    char m_sz[kMaxChars];
    bool m_bText = true;
};

// The signed decimal of the same 32 bits: values above 2147483647 become negative numbers.
NumberText ToText(unsigned int nValue) {
    return NumberText(static_cast<long long>(static_cast<int>(nValue)));
}

NumberText ToText(int nValue) {
    return NumberText(static_cast<long long>(nValue));
}

NumberText ToText(long long nValue) {
    return NumberText(nValue);
}

NumberText ToText(unsigned long long nValue) {
    return NumberText(nValue);
}

NumberText ToText(double dValue) {
    return NumberText(dValue);
}

std::wstring ToText(const Guid& guidValue, int nBraces) {
    std::wstring strText;
    guidValue.ToString(strText, nBraces);
    return strText;
}

// Whether libxml2 can encode into `strEncoding`. Asked first, because the text writer reports an
// encoding it does not know on standard error.
bool IsKnownEncoding(const std::string& strEncoding) {
    xmlCharEncodingHandlerPtr pHandler = xmlFindCharEncodingHandler(strEncoding.c_str());
    if (pHandler == nullptr) {
        return false;
    }
    xmlCharEncCloseFunc(pHandler);
    return true;
}

int Succeeded(int nLibxmlResult) {
    return nLibxmlResult >= 0 ? 1 : 0;
}

// The writes behind the public ones, of texts already in UTF-8; each answers 0 outside the
// writing state.

int OpenElement(XmlWriterPrivateData& data, const std::wstring& strName) {
    if (data.pWriter == nullptr) {
        return 0;
    }
    return Succeeded(
        xmlTextWriterStartElement(data.pWriter, XmlName(data, strName, NameOf::kElement)));
}

int CloseElement(XmlWriterPrivateData& data) {
    if (data.pWriter == nullptr) {
        return 0;
    }
    return Succeeded(xmlTextWriterEndElement(data.pWriter));
}

int WriteText(XmlWriterPrivateData& data, const xmlChar* pszText) {
    if (data.pWriter == nullptr) {
        return 0;
    }
    return Succeeded(xmlTextWriterWriteString(data.pWriter, pszText));
}

// Opens the element, writes the text into it and closes it again, whatever the write gave.
int WriteTextElement(XmlWriterPrivateData& data, const std::wstring& strName,
                     const xmlChar* pszText) {
    if (!OpenElement(data, strName)) {
        return 0;
    }
    const int nResult = WriteText(data, pszText);
    CloseElement(data);
    return nResult;
}

int WriteWholeElement(XmlWriterPrivateData& data, const std::wstring& strName,
                      const xmlChar* pszText) {
    if (data.pWriter == nullptr) {
        return 0;
    }
    return Succeeded(
        xmlTextWriterWriteElement(data.pWriter, XmlName(data, strName, NameOf::kElement), pszText));
}

int WriteAttributeText(XmlWriterPrivateData& data, const std::wstring& strName,
                       const xmlChar* pszValue) {
    // libxml2 would open the attribute before refusing a null value, and leave it open.
    if (data.pWriter == nullptr || pszValue == nullptr) {
        return 0;
    }
    return Succeeded(xmlTextWriterWriteAttribute(
        data.pWriter, XmlName(data, strName, NameOf::kAttribute), pszValue));
}

}  // namespace

XmlWriter::XmlWriter() : m_pPrivateData(new XmlWriterPrivateData) {}

XmlWriter::~XmlWriter() {
    // Not the virtual call: a derived writer is already gone here.
    XmlWriter::Close();
    delete m_pPrivateData;
}

int XmlWriter::BeginDocument(const std::string& strEncoding) {
    XmlWriterPrivateData& data = *m_pPrivateData;
    if (data.pWriter != nullptr) {
        return 0;
    }
    if (data.pBuffer != nullptr) {
        xmlBufferFree(data.pBuffer);
        data.pBuffer = nullptr;
    }
    data.pBuffer = xmlBufferCreate();
    if (data.pBuffer == nullptr) {
        return 0;
    }
    data.pWriter = xmlNewTextWriterMemory(data.pBuffer, 0);
    if (data.pWriter == nullptr || !IsKnownEncoding(strEncoding) ||
        xmlTextWriterStartDocument(data.pWriter, nullptr, strEncoding.c_str(), nullptr) < 0) {
        Close();
        return 0;
    }
    return 1;
}

int XmlWriter::EndDocument() {
    XmlWriterPrivateData& data = *m_pPrivateData;
    int nResult = 0;
    if (data.pWriter != nullptr) {
        nResult = Succeeded(xmlTextWriterEndDocument(data.pWriter));
        xmlFreeTextWriter(data.pWriter);
        data.pWriter = nullptr;
    }
    return nResult;
}

void XmlWriter::Close() {
    XmlWriterPrivateData& data = *m_pPrivateData;
    if (data.pWriter != nullptr) {
        xmlFreeTextWriter(data.pWriter);
        data.pWriter = nullptr;
    }
    if (data.pBuffer != nullptr) {
        xmlBufferFree(data.pBuffer);
        data.pBuffer = nullptr;
    }
}

int XmlWriter::BeginElement(const std::wstring& strName) {
    return OpenElement(*m_pPrivateData, strName);
}

int XmlWriter::EndElement() {
    return CloseElement(*m_pPrivateData);
}

int XmlWriter::WriteElement(const std::wstring& strName, const std::wstring& strValue) {
    return WriteWholeElement(*m_pPrivateData, strName, XmlText(*m_pPrivateData, strValue));
}

int XmlWriter::WriteElement(const std::wstring& strName, const unsigned int& nValue) {
    return WriteWholeElement(*m_pPrivateData, strName, ToText(nValue).Get());
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const std::wstring& strValue) {
    return WriteTextElement(*m_pPrivateData, strName, XmlText(*m_pPrivateData, strValue));
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const int& nValue) {
    return WriteTextElement(*m_pPrivateData, strName, ToText(nValue).Get());
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const unsigned int& nValue) {
    return WriteTextElement(*m_pPrivateData, strName, ToText(nValue).Get());
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const double& dValue) {
    return WriteTextElement(*m_pPrivateData, strName, ToText(dValue).Get());
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const long long& nValue) {
    return WriteTextElement(*m_pPrivateData, strName, ToText(nValue).Get());
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const unsigned long long& nValue) {
    return WriteTextElement(*m_pPrivateData, strName, ToText(nValue).Get());
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const Guid& guidValue, int nBraces) {
    return WriteElementEntity(strName, ToText(guidValue, nBraces));
}

int XmlWriter::WriteEntity(const std::wstring& strValue) {
    return WriteText(*m_pPrivateData, XmlText(*m_pPrivateData, strValue));
}

int XmlWriter::WriteEntity(const int& nValue) {
    return WriteText(*m_pPrivateData, ToText(nValue).Get());
}

int XmlWriter::WriteEntity(const unsigned int& nValue) {
    return WriteText(*m_pPrivateData, ToText(nValue).Get());
}

int XmlWriter::WriteEntity(const double& dValue) {
    return WriteText(*m_pPrivateData, ToText(dValue).Get());
}

int XmlWriter::WriteEntity(const long long& nValue) {
    return WriteText(*m_pPrivateData, ToText(nValue).Get());
}

int XmlWriter::WriteEntity(const unsigned long long& nValue) {
    return WriteText(*m_pPrivateData, ToText(nValue).Get());
}

int XmlWriter::WriteEntity(const Guid& guidValue, int nBraces) {
    return WriteEntity(ToText(guidValue, nBraces));
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const std::wstring& strValue) {
    return WriteAttributeText(*m_pPrivateData, strName, XmlText(*m_pPrivateData, strValue));
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const int& nValue) {
    return WriteAttributeText(*m_pPrivateData, strName, ToText(nValue).Get());
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const unsigned int& nValue) {
    return WriteAttributeText(*m_pPrivateData, strName, ToText(nValue).Get());
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const double& dValue) {
    return WriteAttributeText(*m_pPrivateData, strName, ToText(dValue).Get());
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const long long& nValue) {
    return WriteAttributeText(*m_pPrivateData, strName, ToText(nValue).Get());
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const unsigned long long& nValue) {
    return WriteAttributeText(*m_pPrivateData, strName, ToText(nValue).Get());
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const Guid& guidValue, int nBraces) {
    return WriteAttribute(strName, ToText(guidValue, nBraces));
}

int XmlWriter::WriteComment(const std::wstring& strText) {
    if (m_pPrivateData->pWriter == nullptr) {
        return 0;
    }
    // libxml2 writes the text as it stands: a "--" in it, or a "-" at its end, would end the
    // comment early or leave a document that no parser reads, and what follows "-->" would be
    // taken as markup.
    if (strText.find(L"--") != std::wstring::npos || (!strText.empty() && strText.back() == L'-')) {
        return 0;
    }
    const xmlChar* pszText = XmlText(*m_pPrivateData, strText);
    // libxml2 would open the comment before refusing a null text, and leave it open: everything
    // written afterwards would end up inside it.
    if (pszText == nullptr) {
        return 0;
    }
    return Succeeded(xmlTextWriterWriteComment(m_pPrivateData->pWriter, pszText));
}

int XmlWriter::Save(const std::wstring& strPath) {
    const xmlBufferPtr pBuffer = m_pPrivateData->pBuffer;
    if (pBuffer == nullptr) {
        return 0;
    }
    // Opened without waiting: a FIFO that nobody reads is refused at once instead of blocking.
    const int fd = Impl::OpenWithoutWaiting(Impl::WideToUtf8(strPath).c_str(),
                                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::FILE* pFile = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (pFile == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return 0;
    }
    const auto nBytes = static_cast<std::size_t>(xmlBufferLength(pBuffer));
    const bool bWritten = std::fwrite(xmlBufferContent(pBuffer), 1, nBytes, pFile) == nBytes;
    const bool bClosed = std::fclose(pFile) == 0;
    return bWritten && bClosed ? 1 : 0;
}

unsigned char* XmlWriter::GetXmlBuffer(unsigned int& nSize) {
    nSize = 0;
    const xmlBufferPtr pBuffer = m_pPrivateData->pBuffer;
    if (pBuffer == nullptr) {
        return nullptr;
    }
    nSize = static_cast<unsigned int>(xmlBufferLength(pBuffer));
    return pBuffer->content;
}

}  // namespace Quarn
