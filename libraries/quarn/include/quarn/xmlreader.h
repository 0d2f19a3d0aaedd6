#pragma once

// Reading an XML document as elements and attributes in wide text.

#include <cstddef>
#include <iterator>
#include <string>

#include "quarn/export.h"

namespace Quarn {

class Guid;
struct XmlReaderPrivateData;

/// Loads a whole XML document, from a file or from memory, and walks it: the root element, child
/// and sibling elements, element names and texts, attributes as name and value. Every name and
/// text comes back as a wide string. The tree is never modified and never validated; blank text
/// nodes stay in it.
///
/// A document must name its encoding in its XML declaration; one that does not is refused with a
/// trace message. States: closed (after construction and `Close`) and loaded (after a successful
/// `Load`). A reader belongs to one thread at a time and is not copied.
///
/// Element and attribute handles belong to the loaded document: they stay valid until `Close`, a
/// failed `Load` that closes the reader, or the reader's destruction.
class QUARN_API XmlReader {
public:
    /// Opaque handle of an element of the loaded document.
    struct Element;
    /// Opaque handle of an attribute of an element of the loaded document.
    struct Attribute;

    /// A reader with no document.
    XmlReader();
    /// Closes the reader.
    virtual ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    /// Loads the document of the file at `strPath` (passed to the system as UTF-8). Answers 0
    /// when a document is already loaded (it stays), when the file cannot be read or parsed (only
    /// a regular file is read: a FIFO is refused at once, without waiting for a writer), or
    /// when the document names no encoding; the last writes the trace
    /// "[XmlDoc] Load from file (<path> file is not xml document)" and leaves the reader closed.
    /// Bytes are refused as by the other `Load`.
    int Load(const std::wstring& strPath);
    /// Loads the document held in the `nSize` bytes at `pData`. Answers 0 for no data, when a
    /// document is already loaded, when the bytes do not parse or do not all decode in the
    /// document's encoding (libxml2's reports of either never reach standard error: no load
    /// writes anything but the trace below), or when the document names no
    /// encoding; the last writes the trace "[XmlDoc] Load from memory (not xml document)" and
    /// leaves the reader closed.
    int Load(const unsigned char* pData, unsigned int nSize);
    /// Frees the document, if any; the reader is closed afterwards.
    void Close();

    /// The document's root element; null when no document is loaded.
    virtual Element* GetRootElement();

    /// The first child element of `pParent` (text, comment and other nodes are skipped); null for
    /// a null parent or when there is none. When `pName` is not null it receives the element's
    /// name, as `GetElement` gives it.
    Element* ChildElement(Element* pParent, std::wstring* pName);
    /// The next sibling element of `pElement`, otherwise as `ChildElement`.
    Element* NextElement(Element* pElement, std::wstring* pName);
    /// Stores the element's name in `strName`. Answers 0 for a null element (`strName`
    /// unchanged).
    int GetElement(Element* pElement, std::wstring& strName);
    /// Stores the element's text in `strText`: the content of its first child, which must be a
    /// text node. Answers 0 for a null element, an element without children, or one whose first
    /// child is anything else (a comment, a CDATA section, an element); `strText` is unchanged.
    int GetEntity(Element* pElement, std::wstring& strText);

    /// The element's first attribute; null for a null element or when it has none.
    Attribute* GetFirstAttribute(Element* pElement);
    /// The attribute after `pAttribute`; null for a null attribute or after the last.
    Attribute* NextAttribute(Attribute* pAttribute);

    /// Stores the attribute's name and value. Answers 0 for a null attribute or one without a
    /// text value (whose name is stored all the same).
    int GetAttribute(Attribute* pAttribute, std::wstring& strName, std::wstring& strValue);
    /// As above, the value read as a decimal integer: optional leading white space and sign, then
    /// digits up to the first other character (0 when there are none), taken as a signed 64-bit
    /// number (saturating) of which the low 32 bits are stored. "-1" gives 4294967295, so values
    /// written as negative numbers read back unchanged. `nValue` is unchanged on failure.
    int GetAttribute(Attribute* pAttribute, std::wstring& strName, unsigned int& nValue);
    /// As above, the value read as a decimal floating-point number (`wcstod`, the current C
    /// locale's decimal separator; 0 when the text holds no number).
    int GetAttribute(Attribute* pAttribute, std::wstring& strName, double& dValue);
    /// As the `unsigned int` form, storing the low 8 bits: "-1" gives 255.
    int GetAttribute(Attribute* pAttribute, std::wstring& strName, unsigned char& nValue);
    /// As above, the value parsed with `Guid::FromString` (with or without braces). The parse's
    /// outcome is not checked: the answer is 1 whenever the text was read.
    int GetAttribute(Attribute* pAttribute, std::wstring& strName, Guid& guidValue);

    // Modern forms

    /// Walks the child elements of one element as `ChildElement` and `NextElement` do.
    class ChildIterator {
    public:
        /// The iterator's traits.
        using iterator_concept = std::forward_iterator_tag;
        /// The iterator's traits.
        using iterator_category = std::forward_iterator_tag;
        /// The iterator's traits.
        using value_type = Element*;
        /// The iterator's traits.
        using difference_type = std::ptrdiff_t;

        /// The end of every range.
        ChildIterator() = default;
        /// At `pElement` of `reader`'s document (the end when null).
        ChildIterator(XmlReader& reader, Element* pElement)
            : m_pReader(&reader), m_pElement(pElement) {}
        /// The element.
        Element* operator*() const { return m_pElement; }
        /// Steps to the next sibling element.
        ChildIterator& operator++() {
            m_pElement = m_pReader->NextElement(m_pElement, nullptr);
            return *this;
        }
        /// Steps to the next sibling element.
        ChildIterator operator++(int) {
            ChildIterator before = *this;
            ++*this;
            return before;
        }
        /// Equal at the same element (all ends are equal).
        bool operator==(const ChildIterator& other) const { return m_pElement == other.m_pElement; }

    private:
        XmlReader* m_pReader = nullptr;
        Element* m_pElement = nullptr;
    };

    /// The child elements of one element, for range-for and the range algorithms.
    class ChildRange {
    public:
        /// The children of `pParent` in `reader`'s document.
        ChildRange(XmlReader& reader, Element* pParent) : m_pReader(&reader), m_pParent(pParent) {}
        /// The first child element (found anew at each call).
        [[nodiscard]] ChildIterator begin() const {
            return {*m_pReader, m_pReader->ChildElement(m_pParent, nullptr)};
        }
        /// The end.
        [[nodiscard]] ChildIterator end() const { return {}; }

    private:
        XmlReader* m_pReader;
        Element* m_pParent;
    };

    /// The child elements of `pParent` (none for a null parent), as `ChildElement` and
    /// `NextElement` walk them; valid as long as the elements are:
    /// ```
    /// for (Quarn::XmlReader::Element* pChild : reader.Children(reader.GetRootElement())) {
    ///     std::wstring strName;
    ///     reader.GetElement(pChild, strName);
    /// }
    /// ```
    [[nodiscard]] ChildRange Children(Element* pParent) { return {*this, pParent}; }

private:
    XmlReaderPrivateData* m_pPrivateData;
};

}  // namespace Quarn
