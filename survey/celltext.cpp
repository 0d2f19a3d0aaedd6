// A list's or table's text in one form: Latin-1 in the object or on the heap, or wide.

#include "celltext.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace Corvane {

static_assert(sizeof(CellText) == 24, "a text of the list or the table takes three words");

CellText::CellText(std::wstring_view strText) : CellText() {
    if (std::any_of(strText.begin(), strText.end(), [](wchar_t c) { return c > 0xFF; })) {
        Allocate(Form::Wide, strText.data(), strText.size(), sizeof(wchar_t));
        return;
    }
    char* pOut = m_bytes;
    if (strText.size() > kInline) {
        Allocate(Form::Narrow, nullptr, strText.size(), 1);
        pOut = static_cast<char*>(GetHeap().pData);
    } else {
        m_nInline = static_cast<uint8_t>(strText.size());
    }
    std::transform(strText.begin(), strText.end(), pOut,
                   [](wchar_t c) { return static_cast<char>(c); });
}

CellText CellText::FromLatin1(std::string_view strBytes) {
    CellText text;
    if (strBytes.size() > kInline) {
        text.Allocate(Form::Narrow, strBytes.data(), strBytes.size(), 1);
    } else {
        std::copy(strBytes.begin(), strBytes.end(), text.m_bytes);
        text.m_nInline = static_cast<uint8_t>(strBytes.size());
    }
    return text;
}

CellText::CellText(const CellText& other) : CellText() {
    CopyFrom(other);
}

CellText::CellText(CellText&& other) noexcept : CellText() {
    TakeFrom(other);
}

CellText& CellText::operator=(const CellText& other) {
    if (this != &other) {
        CellText copy(other);
        Release();
        TakeFrom(copy);
    }
    return *this;
}

CellText& CellText::operator=(CellText&& other) noexcept {
    if (this != &other) {
        Release();
        TakeFrom(other);
    }
    return *this;
}

size_t CellText::DataBytes() const {
    return Size() * (m_form == Form::Wide ? sizeof(wchar_t) : 1);
}

void CellText::Allocate(Form form, const void* pData, size_t nSize, size_t nCharBytes) {
    void* pHeap = ::operator new(nSize* nCharBytes);
    if (pData != nullptr) {
        std::memcpy(pHeap, pData, nSize * nCharBytes);
    }
    const Heap heap{pHeap, nSize};
    std::memcpy(m_bytes, &heap, sizeof heap);
    m_form = form;
}

void CellText::CopyFrom(const CellText& other) {
    if (other.m_form == Form::Inline) {
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        m_nInline = other.m_nInline;
        return;
    }
    Allocate(other.m_form, other.GetHeap().pData, other.Size(),
             other.m_form == Form::Wide ? sizeof(wchar_t) : 1);
}

void CellText::TakeFrom(CellText& other) noexcept {
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    m_nInline = other.m_nInline;
    m_form = other.m_form;
    // The text moved from keeps none of its characters (a login's are wiped where they are).
    std::memset(other.m_bytes, 0, sizeof other.m_bytes);
    other.m_form = Form::Inline;
    other.m_nInline = 0;
}

void CellText::Release() noexcept {
    if (m_form != Form::Inline) {
        ::operator delete(GetHeap().pData);
    }
    m_form = Form::Inline;
    m_nInline = 0;
}

std::wstring CellText::Wide(size_t nPos, size_t nCount) const {
    nPos = std::min(nPos, Size());
    const size_t nEnd = nPos + std::min(nCount, Size() - nPos);
    if (m_form == Form::Wide) {
        return std::wstring(WideData() + nPos, WideData() + nEnd);
    }
    const auto* pBytes = reinterpret_cast<const unsigned char*>(NarrowData());
    return std::wstring(pBytes + nPos, pBytes + nEnd);
}

bool CellText::operator==(std::wstring_view strText) const {
    if (strText.size() != Size()) {
        return false;
    }
    for (size_t i = 0; i < strText.size(); ++i) {
        if (At(i) != strText[i]) {
            return false;
        }
    }
    return true;
}

bool CellText::operator==(const CellText& other) const {
    // Only a text with a character beyond U+00FF is held wide.
    return (m_form == Form::Wide) == (other.m_form == Form::Wide) && Size() == other.Size() &&
           std::memcmp(Data(), other.Data(), DataBytes()) == 0;
}

void CellText::Wipe() {
    if (m_form == Form::Inline) {
        explicit_bzero(m_bytes, sizeof m_bytes);
    } else {
        explicit_bzero(GetHeap().pData, DataBytes());
    }
    Release();
}

}  // namespace Corvane
