#pragma once

// Writing an XML document from wide text into memory or a file.

#include <cstdint>
#include <string>

#include "quarn/export.h"

namespace Quarn {

class Guid;
struct XmlWriterPrivateData;

/// Builds one XML document at a time in memory: a declaration with the caller's encoding, nested
/// elements, text, attributes and comments. The finished document can be saved to a file or
/// taken as bytes. Elements follow each other with no line breaks (no indentation).
///
/// States: empty (after construction and `Close`), writing (after a successful `BeginDocument`)
/// and finished (after `EndDocument`). Writing operations answer 0 outside the writing state.
/// Calling order: `BeginDocument`; `BeginElement` / `EndElement` nested as needed, with
/// `WriteAttribute` right after a `BeginElement` and the other writes inside elements;
/// `EndDocument`; then `Save` and/or `GetXmlBuffer`. A writer belongs to one thread at a time
/// and is not copied.
///
/// Numbers are written as text: `int` and signed 64-bit values in signed decimal; `unsigned int`
/// as the signed decimal of the same 32 bits (4294967295 is written as -1, which `XmlReader`
/// reads back as 4294967295); unsigned 64-bit values in unsigned decimal; `double` in fixed
/// notation with six decimals ("%lf": rounded in the thread's rounding mode, the current C
/// locale's decimal separator); a `Guid` in its text form, with braces when the braces flag is
/// nonzero.
///
/// A text cannot be converted when one of its elements is no Unicode character (a surrogate
/// code point or a value above U+10FFFF) or a character that XML does not allow (a control
/// character other than tab, line feed and carriage return, U+FFFE, U+FFFF); a text with an
/// embedded NUL is written up to it.
class QUARN_API XmlWriter {
public:
    /// A writer with no document.
    XmlWriter();
    /// Releases everything, as `Close` does.
    virtual ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    /// Starts a new document whose declaration names `strEncoding`; the document's bytes are in
    /// that encoding. A finished document is discarded first. Answers 0 while a document is in
    /// progress (it goes on) and for an encoding that is not known (the writer is then empty).
    virtual int BeginDocument(const std::string& strEncoding);
    /// Ends the document, closing every open element. Answers 1 when the document was completed;
    /// 0 in the empty and finished states. The document's bytes stay until the next
    /// `BeginDocument` or `Close`.
    virtual int EndDocument();
    /// Releases the document in any state without ending it; the writer is empty afterwards.
    virtual void Close();

    /// Opens an element. Answers 0 for an empty name, one that is no XML name (such as "a b" or
    /// "1a") or one that cannot be converted.
    int BeginElement(const std::wstring& strName);
    /// Closes the innermost open element.
    int EndElement();

    /// Writes a whole element with its text (escaped). A value that cannot be converted gives an
    /// empty element; a name that `BeginElement` refuses gives 0 and writes nothing.
    int WriteElement(const std::wstring& strName, const std::wstring& strValue);
    /// As above, for an `unsigned int` value.
    int WriteElement(const std::wstring& strName, const unsigned int& nValue);

    ///@{
    /// Opens an element, writes its text with `WriteEntity` and closes it again, whatever the
    /// write gave. Answers 0 when the element cannot be opened, else the result of the write.
    int WriteElementEntity(const std::wstring& strName, const std::wstring& strValue);
    int WriteElementEntity(const std::wstring& strName, const int& nValue);
    int WriteElementEntity(const std::wstring& strName, const unsigned int& nValue);
    int WriteElementEntity(const std::wstring& strName, const double& dValue);
    int WriteElementEntity(const std::wstring& strName, const long long& nValue);
    int WriteElementEntity(const std::wstring& strName, const unsigned long long& nValue);
    int WriteElementEntity(const std::wstring& strName, const long& nValue) {
        return WriteElementEntity(strName, static_cast<long long>(nValue));
    }
    int WriteElementEntity(const std::wstring& strName, const unsigned long& nValue) {
        return WriteElementEntity(strName, static_cast<unsigned long long>(nValue));
    }
    int WriteElementEntity(const std::wstring& strName, const Guid& guidValue, int nBraces);
    ///@}

    ///@{
    /// Writes text (escaped character data) into the current element. Answers 0 when the text
    /// cannot be converted.
    int WriteEntity(const std::wstring& strValue);
    int WriteEntity(const int& nValue);
    int WriteEntity(const unsigned int& nValue);
    int WriteEntity(const double& dValue);
    int WriteEntity(const long long& nValue);
    int WriteEntity(const unsigned long long& nValue);
    int WriteEntity(const long& nValue) { return WriteEntity(static_cast<long long>(nValue)); }
    int WriteEntity(const unsigned long& nValue) {
        return WriteEntity(static_cast<unsigned long long>(nValue));
    }
    int WriteEntity(const Guid& guidValue, int nBraces);
    ///@}

    ///@{
    /// Writes an attribute of the element just opened. Answers 0 when the name is no XML name or
    /// when the name or the value cannot be converted.
    int WriteAttribute(const std::wstring& strName, const std::wstring& strValue);
    int WriteAttribute(const std::wstring& strName, const int& nValue);
    int WriteAttribute(const std::wstring& strName, const unsigned int& nValue);
    int WriteAttribute(const std::wstring& strName, const double& dValue);
    int WriteAttribute(const std::wstring& strName, const long long& nValue);
    int WriteAttribute(const std::wstring& strName, const unsigned long long& nValue);
    int WriteAttribute(const std::wstring& strName, const long& nValue) {
        return WriteAttribute(strName, static_cast<long long>(nValue));
    }
    int WriteAttribute(const std::wstring& strName, const unsigned long& nValue) {
        return WriteAttribute(strName, static_cast<unsigned long long>(nValue));
    }
    int WriteAttribute(const std::wstring& strName, const Guid& guidValue, int nBraces);
    ///@}

    /// Writes a comment. Answers 0 (writing nothing) for a text that holds "--" or ends in "-",
    /// which XML does not allow in a comment, or that cannot be converted.
    int WriteComment(const std::wstring& strText);

    /// Writes the document's bytes into the file at `strPath` (passed to the system as UTF-8;
    /// created or truncated). Answers 1 when every byte was written and the file closed without
    /// error; 0 without a document, when the file cannot be opened (nothing is created; a FIFO
    /// that no process reads counts as such, at once), or when writing or closing fails (a full
    /// disk, for example).
    int Save(const std::wstring& strPath);
    /// The document's bytes, `nSize` of them; null with `nSize` 0 in the empty state. In the
    /// writing state only what has been passed on so far. The bytes belong to the writer and stay
    /// valid until the next `BeginDocument`, `Close` or the writer's destruction.
    unsigned char* GetXmlBuffer(unsigned int& nSize);

private:
    XmlWriterPrivateData* m_pPrivateData;
};

}  // namespace Quarn
