// XML answers of discovery read through the library's XML reader: documents that name no
// encoding are read as the UTF-8 that XML takes them to be, elements found by their local names.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quarn/xmlreader.h"

namespace Corvane::Discovery {

/// The document with an encoding declared: one without an XML declaration (a processing
/// instruction such as `<?xml-stylesheet ...?>` is none), or whose declaration's well-formed
/// pseudo-attributes name no encoding, gets `<?xml version="1.0" encoding="UTF-8"?>` instead
/// (XML reads such a document as UTF-8); a UTF-8 byte-order mark is dropped. Others are
/// returned as they are.
std::string WithEncodingDeclared(std::string_view strXml);

/// One XML document loaded for reading.
class XmlDocument {
public:
    using Element = Quarn::XmlReader::Element;

    /// Loads the bytes (see WithEncodingDeclared); false when they are no XML document.
    bool Load(std::string_view strXml);
    /// The root element; null before a successful Load.
    Element* Root() { return m_reader.GetRootElement(); }
    /// The child elements of pParent whose local name is strName.
    std::vector<Element*> Children(Element* pParent, std::wstring_view strName);
    /// The first child element of pParent named strName; null when none.
    Element* Child(Element* pParent, std::wstring_view strName);
    /// The element's text in UTF-8 without surrounding white space; empty for none.
    std::string Text(Element* pElement);
    /// The text of the first child of pParent named strName, as Text; empty when none.
    std::string ChildText(Element* pParent, std::wstring_view strName);

private:
    Quarn::XmlReader m_reader;
};

/// The words of a white-space separated list.
std::vector<std::string> Words(std::string_view strText);

}  // namespace Corvane::Discovery
