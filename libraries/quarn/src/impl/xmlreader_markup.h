#pragma once

// A look at the markup of a document before libxml2 parses it: how many attributes its most
// crowded start tag holds. libxml2 compares each attribute of a tag with every one before it and
// appends each to the end of the element's list, so one tag costs the square of its attributes
// (200 000 of them took more than a minute). Internal to the library.

#include <cstddef>

namespace Quarn::Impl {

/// The largest number of attributes (namespace declarations included) of one start tag in the
/// document `pBytes`, `nBytes` long, in its own encoding: UTF-16 and UCS-4 (told by a byte-order
/// mark or by the code units of its first "<"), or a byte encoding, read as the XML declaration
/// names it. Comments, CDATA sections, processing instructions and the document type declaration
/// hold no tags. For a document that is not well-formed the answer is the count up to where the
/// parser stops, or more.
std::size_t MostAttributesPerTag(const unsigned char* pBytes, std::size_t nBytes);

}  // namespace Quarn::Impl
