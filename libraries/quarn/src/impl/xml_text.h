#pragma once

// The text conversions of the XML reader and writer. Internal to the library.
//
// libxml2 hands every name and text to its caller, and takes every text from it, in UTF-8,
// whatever the document's own encoding: the parser decodes the document, and the text writer
// encodes its output into the encoding named at its start. The wide side of the library is
// UTF-32 (`wchar_t`). Both directions write into a string that the caller keeps from one text to
// the next, so that a text no longer than one before it costs no allocation. ASCII, the bulk of
// most documents, is copied 16 characters at a time. Other text of a parsed document is decoded
// in place, since libxml2 has checked it; other wide text goes through the library's UTF-8 codec
// (quarn/convert.h), after the writer's own check of its characters.

#include <string>

#include <libxml/xmlstring.h>

namespace Quarn::Impl {

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");

/// Stores the NUL-terminated UTF-8 text `pszText` of a parsed document in `strOut`. libxml2 only
/// builds a document from well-formed text, so every byte sequence is a character.
void XmlTextToWide(const xmlChar* pszText, std::wstring& strOut);

/// Stores the UTF-8 form of `strText`, up to its first NUL, in `strOut`. False (`strOut` then
/// holds anything) when an element of `strText`, after a NUL too, is no Unicode scalar value (a
/// surrogate, or above U+10FFFF) or a character that XML does not allow (a control character
/// other than tab, line feed and carriage return, U+FFFE, U+FFFF): libxml2 would write such a
/// character as it stands, and no parser would read the document then.
bool WideToXmlText(const std::wstring& strText, std::string& strOut);

}  // namespace Quarn::Impl
