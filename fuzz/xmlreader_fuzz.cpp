// XmlReader::Load from memory on arbitrary bytes, then a walk that reads every element, text and
// attribute in every form the reader offers. The reader traces every document without an
// encoding to standard error; run with -close_fd_mask=2 to keep the fuzzer's output readable.

#include <cstddef>
#include <cstdint>
#include <string>

#include "quarn/guid.h"
#include "quarn/xmlreader.h"

namespace {

void ReadAttributes(Quarn::XmlReader& reader, Quarn::XmlReader::Element* pElement) {
    std::wstring strName, strValue;
    unsigned int nValue = 0;
    double dValue = 0;
    unsigned char nByte = 0;
    Quarn::Guid guid;
    for (auto* pAttr = reader.GetFirstAttribute(pElement); pAttr != nullptr;
         pAttr = reader.NextAttribute(pAttr)) {
        reader.GetAttribute(pAttr, strName, strValue);
        reader.GetAttribute(pAttr, strName, nValue);
        reader.GetAttribute(pAttr, strName, dValue);
        reader.GetAttribute(pAttr, strName, nByte);
        reader.GetAttribute(pAttr, strName, guid);
    }
}

// libxml2 limits the nesting depth of what it parses, which bounds the recursion.
void Walk(Quarn::XmlReader& reader, Quarn::XmlReader::Element* pElement) {
    std::wstring strName, strText;
    for (; pElement != nullptr; pElement = reader.NextElement(pElement, &strName)) {
        reader.GetElement(pElement, strName);
        reader.GetEntity(pElement, strText);
        ReadAttributes(reader, pElement);
        Walk(reader, reader.ChildElement(pElement, nullptr));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    Quarn::XmlReader reader;
    if (reader.Load(pData, static_cast<unsigned int>(nSize)) == 0) {
        return 0;
    }
    Walk(reader, reader.GetRootElement());
    reader.Close();
    return 0;
}
