// The XML writer on libxml2's text writer: a document built in memory from wide text and saved.

#include "quarn/xmlwriter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <fcntl.h>
#include <iconv.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlwriter.h>
#include <unistd.h>

#include "convert_os.h"
#include "fileio_regular.h"
#include "quarn/guid.h"
#include "quarn/trace.h"
#include "xml_iconv.h"

namespace Quarn {

struct XmlWriterPrivateData {
    xmlBufferPtr pBuffer = nullptr;
    // Writes into pBuffer; exists only between BeginDocument and EndDocument.
    xmlTextWriterPtr pWriter = nullptr;
    // From wide text to libxml2's UTF-8; exists only between BeginDocument and EndDocument.
    iconv_t hConverter = Impl::NoConverter();
};

namespace {

enum class TextKind { kAscii, kUnicode, kInvalid };

// Whether XML allows the character: tab, line feed, carriage return, U+0020 to U+D7FF, U+E000
// to U+FFFD and U+10000 to U+10FFFF; and NUL, which ends the text. libxml2 writes any other
// character as it stands, and no parser reads the document then.
bool IsXmlChar(std::uint32_t n) {
    if (n < 0x20)
        return n == 0 || n == 0x9 || n == 0xA || n == 0xD;
    if (n < 0xD800)
        return true;
    if (n < 0x10000)
        return n >= 0xE000 && n <= 0xFFFD;
    return n <= 0x10FFFF;
}

// kAscii when every character is below U+0080; kInvalid when an element is no Unicode scalar
// value (a surrogate, or above U+10FFFF) or a character that XML does not allow.
TextKind Classify(const std::wstring& strText) {
    TextKind kind = TextKind::kAscii;
    for (const wchar_t c : strText) {
        const auto n = static_cast<std::uint32_t>(c);
        if (!IsXmlChar(n))
            return TextKind::kInvalid;
        if (n >= 0x80)
            kind = TextKind::kUnicode;
    }
    return kind;
}

// A wide text converted for libxml2: a block from libxml2's allocator, or null when the text
// does not convert (libxml2 refuses a null name, text or comment). Freed with the object.
class XmlText {
public:
    XmlText(const XmlWriterPrivateData& data, const std::wstring& strText)
        : m_pText(Convert(data.hConverter, strText)) {}
    ~XmlText() {
        if (m_pText != nullptr)
            xmlFree(m_pText);
    }
    XmlText(const XmlText&) = delete;
    XmlText& operator=(const XmlText&) = delete;

    const xmlChar* Get() const { return m_pText; }

private:
    // A UTF-8 character takes at most 4 bytes for one wide character.
    static constexpr std::size_t kMaxBytesPerChar = 4;

    static xmlChar* Convert(iconv_t hConverter, const std::wstring& strText) {
        if (hConverter == Impl::NoConverter())
            return nullptr;
        const TextKind kind = Classify(strText);
        if (kind == TextKind::kInvalid)
            return nullptr;
        // With the terminating NUL, which the conversion writes too.
        const std::size_t nChars = strText.size() + 1;
        const std::size_t nOutBytes = kind == TextKind::kAscii ? nChars : nChars * kMaxBytesPerChar;
        auto* pOut = static_cast<xmlChar*>(xmlMalloc(nOutBytes));
        if (pOut == nullptr)
            return nullptr;
        if (kind == TextKind::kAscii) {
            // ASCII is its own UTF-8: one byte per character, no converter call needed.
            std::copy_n(strText.c_str(), nChars, pOut);
        } else if (!Impl::ConvertBytes(hConverter, strText.c_str(), nChars * sizeof(wchar_t), pOut,
                                       nOutBytes)) {
            xmlFree(pOut);
            return nullptr;
        }
        return pOut;
    }

    xmlChar* m_pText;
};

// The converted name for libxml2, or null (which libxml2 refuses) when it is no XML name:
// libxml2 writes a name as it stands, so "a b" or "a><b" would put other markup in the document.
const xmlChar* XmlName(const XmlText& name) {
    return name.Get() != nullptr && xmlValidateName(name.Get(), 0) == 0 ? name.Get() : nullptr;
}

// Whether libxml2 can encode into `strEncoding`. Asked first, because the text writer reports an
// encoding it does not know on standard error.
bool IsKnownEncoding(const std::string& strEncoding) {
    xmlCharEncodingHandlerPtr pHandler = xmlFindCharEncodingHandler(strEncoding.c_str());
    if (pHandler == nullptr)
        return false;
    xmlCharEncCloseFunc(pHandler);
    return true;
}

int Succeeded(int nLibxmlResult) {
    return nLibxmlResult >= 0 ? 1 : 0;
}

std::wstring ToText(int nValue) {
    return std::to_wstring(nValue);
}

// The signed decimal of the same 32 bits: values above 2147483647 become negative numbers.
std::wstring ToText(unsigned int nValue) {
    return std::to_wstring(static_cast<int>(nValue));
}

std::wstring ToText(long long nValue) {
    return std::to_wstring(nValue);
}

std::wstring ToText(unsigned long long nValue) {
    return std::to_wstring(nValue);
}

std::wstring ToText(double dValue) {
    // "%lf" of the largest double: 309 digits, the separator and six decimals.
    wchar_t szText[400];
    const int nLength = std::swprintf(szText, sizeof(szText) / sizeof(szText[0]), L"%lf", dValue);
    return nLength < 0 ? std::wstring() : std::wstring(szText, static_cast<std::size_t>(nLength));
}

std::wstring ToText(const Guid& guidValue, int nBraces) {
    std::wstring strText;
    guidValue.ToString(strText, nBraces);
    return strText;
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
    if (data.pWriter != nullptr || data.hConverter != Impl::NoConverter())
        return 0;
    if (data.pBuffer != nullptr) {
        xmlBufferFree(data.pBuffer);
        data.pBuffer = nullptr;
    }
    data.pBuffer = xmlBufferCreate();
    if (data.pBuffer == nullptr)
        return 0;
    data.pWriter = xmlNewTextWriterMemory(data.pBuffer, 0);
    if (data.pWriter == nullptr || !IsKnownEncoding(strEncoding) ||
        xmlTextWriterStartDocument(data.pWriter, nullptr, strEncoding.c_str(), nullptr) < 0) {
        Close();
        return 0;
    }
    data.hConverter = iconv_open(Impl::kLibxmlEncoding, Impl::kWideEncoding);
    if (data.hConverter == Impl::NoConverter()) {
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
    Impl::CloseConverter(data.hConverter);
    return nResult;
}

void XmlWriter::Close() {
    XmlWriterPrivateData& data = *m_pPrivateData;
    if (data.pWriter != nullptr) {
        xmlFreeTextWriter(data.pWriter);
        data.pWriter = nullptr;
    }
    Impl::CloseConverter(data.hConverter);
    if (data.pBuffer != nullptr) {
        xmlBufferFree(data.pBuffer);
        data.pBuffer = nullptr;
    }
}

int XmlWriter::BeginElement(const std::wstring& strName) {
    if (m_pPrivateData->pWriter == nullptr)
        return 0;
    const XmlText name(*m_pPrivateData, strName);
    return Succeeded(xmlTextWriterStartElement(m_pPrivateData->pWriter, XmlName(name)));
}

int XmlWriter::EndElement() {
    if (m_pPrivateData->pWriter == nullptr)
        return 0;
    return Succeeded(xmlTextWriterEndElement(m_pPrivateData->pWriter));
}

int XmlWriter::WriteElement(const std::wstring& strName, const std::wstring& strValue) {
    if (m_pPrivateData->pWriter == nullptr)
        return 0;
    const XmlText name(*m_pPrivateData, strName);
    const XmlText value(*m_pPrivateData, strValue);
    return Succeeded(
        xmlTextWriterWriteElement(m_pPrivateData->pWriter, XmlName(name), value.Get()));
}

int XmlWriter::WriteElement(const std::wstring& strName, const unsigned int& nValue) {
    if (m_pPrivateData->pWriter == nullptr)
        return 0;
    return WriteElement(strName, ToText(nValue));
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const std::wstring& strValue) {
    if (!BeginElement(strName))
        return 0;
    const int nResult = WriteEntity(strValue);
    EndElement();
    return nResult;
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const int& nValue) {
    return WriteElementEntity(strName, ToText(nValue));
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const unsigned int& nValue) {
    return WriteElementEntity(strName, ToText(nValue));
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const double& dValue) {
    return WriteElementEntity(strName, ToText(dValue));
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const long long& nValue) {
    return WriteElementEntity(strName, ToText(nValue));
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const unsigned long long& nValue) {
    return WriteElementEntity(strName, ToText(nValue));
}

int XmlWriter::WriteElementEntity(const std::wstring& strName, const Guid& guidValue, int nBraces) {
    return WriteElementEntity(strName, ToText(guidValue, nBraces));
}

int XmlWriter::WriteEntity(const std::wstring& strValue) {
    if (m_pPrivateData->pWriter == nullptr)
        return 0;
    const XmlText value(*m_pPrivateData, strValue);
    return Succeeded(xmlTextWriterWriteString(m_pPrivateData->pWriter, value.Get()));
}

int XmlWriter::WriteEntity(const int& nValue) {
    return WriteEntity(ToText(nValue));
}

int XmlWriter::WriteEntity(const unsigned int& nValue) {
    return WriteEntity(ToText(nValue));
}

int XmlWriter::WriteEntity(const double& dValue) {
    return WriteEntity(ToText(dValue));
}

int XmlWriter::WriteEntity(const long long& nValue) {
    return WriteEntity(ToText(nValue));
}

int XmlWriter::WriteEntity(const unsigned long long& nValue) {
    return WriteEntity(ToText(nValue));
}

int XmlWriter::WriteEntity(const Guid& guidValue, int nBraces) {
    return WriteEntity(ToText(guidValue, nBraces));
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const std::wstring& strValue) {
    if (m_pPrivateData->pWriter == nullptr)
        return 0;
    const XmlText name(*m_pPrivateData, strName);
    const XmlText value(*m_pPrivateData, strValue);
    // libxml2 would open the attribute before refusing a null value, and leave it open.
    if (value.Get() == nullptr)
        return 0;
    return Succeeded(
        xmlTextWriterWriteAttribute(m_pPrivateData->pWriter, XmlName(name), value.Get()));
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const int& nValue) {
    return WriteAttribute(strName, ToText(nValue));
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const unsigned int& nValue) {
    return WriteAttribute(strName, ToText(nValue));
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const double& dValue) {
    return WriteAttribute(strName, ToText(dValue));
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const long long& nValue) {
    return WriteAttribute(strName, ToText(nValue));
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const unsigned long long& nValue) {
    return WriteAttribute(strName, ToText(nValue));
}

int XmlWriter::WriteAttribute(const std::wstring& strName, const Guid& guidValue, int nBraces) {
    return WriteAttribute(strName, ToText(guidValue, nBraces));
}

int XmlWriter::WriteComment(const std::wstring& strText) {
    if (m_pPrivateData->pWriter == nullptr)
        return 0;
    // libxml2 writes the text as it stands: a "--" in it, or a "-" at its end, would end the
    // comment early or leave a document that no parser reads, and what follows "-->" would be
    // taken as markup.
    if (strText.find(L"--") != std::wstring::npos || (!strText.empty() && strText.back() == L'-'))
        return 0;
    const XmlText text(*m_pPrivateData, strText);
    // libxml2 would open the comment before refusing a null text, and leave it open: everything
    // written afterwards would end up inside it.
    if (text.Get() == nullptr)
        return 0;
    return Succeeded(xmlTextWriterWriteComment(m_pPrivateData->pWriter, text.Get()));
}

int XmlWriter::Save(const std::wstring& strPath) {
    const xmlBufferPtr pBuffer = m_pPrivateData->pBuffer;
    if (pBuffer == nullptr)
        return 0;
    // Opened without waiting: a FIFO that nobody reads is refused at once instead of blocking.
    const int fd = Impl::OpenWithoutWaiting(Impl::WideToUtf8(strPath).c_str(),
                                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::FILE* pFile = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (pFile == nullptr) {
        if (fd >= 0)
            close(fd);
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
    if (pBuffer == nullptr)
        return nullptr;
    nSize = static_cast<unsigned int>(xmlBufferLength(pBuffer));
    return pBuffer->content;
}

}  // namespace Quarn
