// The XML reader on libxml2: a parsed document walked as elements and attributes in wide text.

#include "quarn/xmlreader.h"

#include <climits>
#include <cwchar>
#include <string>

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quarn/guid.h"
#include "quarn/trace.h"
#include "regular_file.h"
#include "utf8_view.h"
#include "xml_text.h"
#include "xmlreader_markup.h"

namespace Quarn {

namespace {

// No options but the two that keep the parser's own error reports off standard error: blank text
// nodes stay in the tree, entities are not substituted, nothing is loaded from outside the
// document and nothing is validated.
constexpr int kParseOptions = XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// The most attributes (namespace declarations included) that one start tag of a loaded document
// may hold; far more than any vocabulary in use puts on an element. libxml2's work on a tag grows
// with the square of its attributes, so a document with a more crowded tag is refused before it is
// parsed: at this bound a document costs at most a few times its parse without attributes.
constexpr std::size_t kMaxAttributesPerTag = 1000;

bool IsCrowded(const void* pBytes, std::size_t nBytes) {
    return Impl::MostAttributesPerTag(static_cast<const unsigned char*>(pBytes), nBytes) >
           kMaxAttributesPerTag;
}

// Holds libxml2's error reports on this thread while it lives, in place of libxml2's own
// handlers: kParseOptions silence the parser's reports, but the ones of the encoding and input
// layers name no parser context and would go to standard error. The handlers that were set
// before come back at the end.
class ParseErrors {
public:
    ParseErrors()
        : m_structured(xmlStructuredError),
          m_pStructuredContext(xmlStructuredErrorContext),
          m_generic(xmlGenericError),
          m_pGenericContext(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(this, &ParseErrors::Take);
        xmlSetGenericErrorFunc(this, &ParseErrors::Drop);
    }
    ~ParseErrors() {
        xmlSetStructuredErrorFunc(m_pStructuredContext, m_structured);
        xmlSetGenericErrorFunc(m_pGenericContext, m_generic);
    }
    ParseErrors(const ParseErrors&) = delete;
    ParseErrors& operator=(const ParseErrors&) = delete;

    /// Whether some of the input could not be read or decoded in its encoding: libxml2 then
    /// ends the document where the decoding stopped, and may still give a tree of the part
    /// before.
    bool InputFailed() const { return m_bInputFailed; }

private:
    static void Take(void* pContext, xmlErrorPtr pError) {
        if (pError != nullptr &&
            (pError->domain == XML_FROM_I18N || pError->domain == XML_FROM_IO)) {
            static_cast<ParseErrors*>(pContext)->m_bInputFailed = true;
        }
    }
    static void Drop(void*, const char*, ...) {}

    xmlStructuredErrorFunc m_structured;
    void* m_pStructuredContext;
    xmlGenericErrorFunc m_generic;
    void* m_pGenericContext;
    bool m_bInputFailed = false;
};

// The document that `parse` gives while ParseErrors holds libxml2's reports; none for input that
// did not all decode.
template <typename Parse>
xmlDocPtr ParseHeld(const Parse& parse) {
    ParseErrors errors;
    xmlDocPtr pDoc = parse();
    if (pDoc != nullptr && errors.InputFailed()) {
        xmlFreeDoc(pDoc);
        return nullptr;
    }
    return pDoc;
}

}  // namespace

struct XmlReaderPrivateData {
    xmlDocPtr pDoc = nullptr;
    // The text of the typed attribute reads, kept from one read to the next.
    std::wstring strValue;
};

namespace {

xmlNode* ToNode(XmlReader::Element* pElement) {
    return reinterpret_cast<xmlNode*>(pElement);
}

XmlReader::Element* ToElement(xmlNode* pNode) {
    return reinterpret_cast<XmlReader::Element*>(pNode);
}

xmlAttr* ToAttr(XmlReader::Attribute* pAttribute) {
    return reinterpret_cast<xmlAttr*>(pAttribute);
}

XmlReader::Attribute* ToAttribute(xmlAttr* pAttr) {
    return reinterpret_cast<XmlReader::Attribute*>(pAttr);
}

// Converts a NUL-terminated UTF-8 text of the document into `strOut`; false (`strOut`
// unchanged) for no text.
bool ConvertText(const xmlChar* pszText, std::wstring& strOut) {
    if (pszText == nullptr) {
        return false;
    }
    Impl::XmlTextToWide(pszText, strOut);
    return true;
}

// The first element node from `pNode` on along the sibling links, storing its name in `pName`.
XmlReader::Element* FirstElementFrom(XmlReader& reader, xmlNode* pNode, std::wstring* pName) {
    while (pNode != nullptr && pNode->type != XML_ELEMENT_NODE) {
        pNode = pNode->next;
    }
    XmlReader::Element* pElement = ToElement(pNode);
    if (pElement != nullptr && pName != nullptr) {
        reader.GetElement(pElement, *pName);
    }
    return pElement;
}

// Parses the text of an integer as the platform's `_wtoi` family does: white space, sign,
// digits. Saturates outside the signed 64-bit range.
long long ParseInteger(const std::wstring& strText) {
    return std::wcstoll(strText.c_str(), nullptr, 10);
}

// Parses the file at `strFile`; none, with `bCrowded` set, for a document with a start tag of more
// than kMaxAttributesPerTag attributes. The file is opened here, so the path is only ever a path:
// libxml2's own file loader would also take it as a URL (fetching "http:" and "ftp:" ones),
// read standard input for "-", and fall back to the %-unescaped name of a missing file. Only a
// regular file is read: libxml2 would report the failed read of a directory on standard error,
// and a FIFO would wait for a writer.
xmlDocPtr ParseFile(const std::string& strFile, bool& bCrowded) {
    const int fd = Impl::OpenRegularFile(strFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        const auto nBytes = static_cast<std::size_t>(st.st_size);
        void* pMapped = mmap(nullptr, nBytes, PROT_READ, MAP_PRIVATE, fd, 0);
        if (pMapped != MAP_FAILED) {
            bCrowded = IsCrowded(pMapped, nBytes);
            munmap(pMapped, nBytes);
        }
    }
    xmlDocPtr pDoc = bCrowded ? nullptr : ParseHeld([&] {
        return xmlReadFd(fd, strFile.c_str(), nullptr, kParseOptions);
    });
    close(fd);
    return pDoc;
}

// Takes over a freshly parsed document: refuses one that names no encoding (with `pszMessage`,
// whose `%s` is `strPath`).
int AdoptDocument(XmlReader& reader, XmlReaderPrivateData& data, xmlDocPtr pDoc,
                  const wchar_t* pszMessage, const std::wstring& strPath) {
    if (pDoc == nullptr) {
        return 0;
    }
    data.pDoc = pDoc;
    if (pDoc->encoding == nullptr) {
        OutputTraceW(pszMessage, strPath.c_str());
        reader.Close();
        return 0;
    }
    return 1;
}

}  // namespace

XmlReader::XmlReader() : m_pPrivateData(new XmlReaderPrivateData) {}

XmlReader::~XmlReader() {
    Close();
    delete m_pPrivateData;
}

int XmlReader::Load(const std::wstring& strPath) {
    if (m_pPrivateData->pDoc != nullptr) {
        return 0;
    }
    const std::string strFile = Impl::WideToUtf8(strPath);
    bool bCrowded = false;
    xmlDocPtr pDoc = ParseFile(strFile, bCrowded);
    if (bCrowded) {
        OutputTraceW(L"[XmlDoc] Load from file (%s has an element with more than %Iu attributes)\n",
                     strPath.c_str(), kMaxAttributesPerTag);
        return 0;
    }
    return AdoptDocument(*this, *m_pPrivateData, pDoc,
                         L"[XmlDoc] Load from file (%s file is not xml document)\n", strPath);
}

int XmlReader::Load(const unsigned char* pData, unsigned int nSize) {
    if (pData == nullptr || nSize == 0 || nSize > INT_MAX) {
        return 0;
    }
    if (m_pPrivateData->pDoc != nullptr) {
        return 0;
    }
    if (IsCrowded(pData, nSize)) {
        OutputTraceW(L"[XmlDoc] Load from memory (an element has more than %Iu attributes)\n",
                     kMaxAttributesPerTag);
        return 0;
    }
    xmlDocPtr pDoc = ParseHeld([&] {
        return xmlReadMemory(reinterpret_cast<const char*>(pData), static_cast<int>(nSize),
                             "noname.xml", nullptr, kParseOptions);
    });
    return AdoptDocument(*this, *m_pPrivateData, pDoc,
                         L"[XmlDoc] Load from memory (not xml document)\n", std::wstring());
}

void XmlReader::Close() {
    if (m_pPrivateData->pDoc != nullptr) {
        xmlFreeDoc(m_pPrivateData->pDoc);
        m_pPrivateData->pDoc = nullptr;
    }
    m_pPrivateData->strValue.clear();
    m_pPrivateData->strValue.shrink_to_fit();
}

XmlReader::Element* XmlReader::GetRootElement() {
    if (m_pPrivateData->pDoc == nullptr) {
        return nullptr;
    }
    return ToElement(xmlDocGetRootElement(m_pPrivateData->pDoc));
}

XmlReader::Element* XmlReader::ChildElement(Element* pParent, std::wstring* pName) {
    if (pParent == nullptr) {
        return nullptr;
    }
    return FirstElementFrom(*this, ToNode(pParent)->children, pName);
}

XmlReader::Element* XmlReader::NextElement(Element* pElement, std::wstring* pName) {
    if (pElement == nullptr) {
        return nullptr;
    }
    return FirstElementFrom(*this, ToNode(pElement)->next, pName);
}

int XmlReader::GetElement(Element* pElement, std::wstring& strName) {
    if (pElement == nullptr) {
        return 0;
    }
    return ConvertText(ToNode(pElement)->name, strName) ? 1 : 0;
}

int XmlReader::GetEntity(Element* pElement, std::wstring& strText) {
    if (pElement == nullptr) {
        return 0;
    }
    const xmlNode* pText = ToNode(pElement)->children;
    if (pText == nullptr || pText->type != XML_TEXT_NODE) {
        return 0;
    }
    return ConvertText(pText->content, strText) ? 1 : 0;
}

XmlReader::Attribute* XmlReader::GetFirstAttribute(Element* pElement) {
    if (pElement == nullptr) {
        return nullptr;
    }
    return ToAttribute(ToNode(pElement)->properties);
}

XmlReader::Attribute* XmlReader::NextAttribute(Attribute* pAttribute) {
    if (pAttribute == nullptr) {
        return nullptr;
    }
    return ToAttribute(ToAttr(pAttribute)->next);
}

int XmlReader::GetAttribute(Attribute* pAttribute, std::wstring& strName, std::wstring& strValue) {
    if (pAttribute == nullptr) {
        return 0;
    }
    const xmlAttr* pAttr = ToAttr(pAttribute);
    if (!ConvertText(pAttr->name, strName)) {
        return 0;
    }
    const xmlNode* pText = pAttr->children;
    if (pText == nullptr || pText->type != XML_TEXT_NODE) {
        return 0;
    }
    return ConvertText(pText->content, strValue) ? 1 : 0;
}

int XmlReader::GetAttribute(Attribute* pAttribute, std::wstring& strName, unsigned int& nValue) {
    std::wstring& strText = m_pPrivateData->strValue;
    if (!GetAttribute(pAttribute, strName, strText)) {
        return 0;
    }
    nValue = static_cast<unsigned int>(ParseInteger(strText));
    return 1;
}

int XmlReader::GetAttribute(Attribute* pAttribute, std::wstring& strName, double& dValue) {
    std::wstring& strText = m_pPrivateData->strValue;
    if (!GetAttribute(pAttribute, strName, strText)) {
        return 0;
    }
    dValue = std::wcstod(strText.c_str(), nullptr);
    return 1;
}

int XmlReader::GetAttribute(Attribute* pAttribute, std::wstring& strName, unsigned char& nValue) {
    std::wstring& strText = m_pPrivateData->strValue;
    if (!GetAttribute(pAttribute, strName, strText)) {
        return 0;
    }
    nValue = static_cast<unsigned char>(ParseInteger(strText));
    return 1;
}

int XmlReader::GetAttribute(Attribute* pAttribute, std::wstring& strName, Guid& guidValue) {
    std::wstring& strText = m_pPrivateData->strValue;
    if (!GetAttribute(pAttribute, strName, strText)) {
        return 0;
    }
    guidValue.FromString(strText);
    return 1;
}

}  // namespace Quarn
