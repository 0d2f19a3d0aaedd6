#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Corvane {

/// A text of the device list or the result table, held in one form only: with one byte a
/// character (Latin-1) when every character is at most U+00FF, as the list's fields, the cameras'
/// answers and the program's own texts are, and wide otherwise. Up to kInline Latin-1 characters
/// (an address, a port, a MAC address, a result text) live in the object itself, so that a list
/// of a million devices costs no allocation a field. Reads like a std::wstring where the wide
/// fields were read before: it compares with wide texts, converts to one and can be assigned one.
class CellText {
public:
    /// The most Latin-1 characters held without an allocation.
    static constexpr size_t kInline = 22;

    CellText() noexcept = default;
    explicit CellText(std::wstring_view strText);
    /// Bytes read as Latin-1, one character each.
    static CellText FromLatin1(std::string_view strBytes);
    CellText(const CellText& other);
    CellText(CellText&& other) noexcept;
    CellText& operator=(const CellText& other);
    CellText& operator=(CellText&& other) noexcept;
    CellText& operator=(std::wstring_view strText) { return *this = CellText(strText); }
    ~CellText() { Release(); }

    /// Number of characters.
    size_t Size() const { return m_form == Form::Inline ? m_nInline : GetHeap().nSize; }
    /// True when the text has no character (as std::wstring::empty).
    bool empty() const { return Size() == 0; }
    /// The character at nPos (< Size()).
    wchar_t At(size_t nPos) const {
        return m_form == Form::Wide ? WideData()[nPos]
                                    : static_cast<unsigned char>(NarrowData()[nPos]);
    }
    /// At most nCount characters from nPos, wide (none from beyond the end).
    std::wstring Wide(size_t nPos = 0, size_t nCount = std::wstring::npos) const;
    /// The whole text, wide (as Wide()).
    operator std::wstring() const { return Wide(); }
    bool operator==(std::wstring_view strText) const;
    bool operator==(const CellText& other) const;

    /// Overwrites the characters with zeros and empties the text (for a login).
    void Wipe();

private:
    enum class Form : uint8_t { Inline, Narrow, Wide };
    struct Heap {
        void* pData;
        size_t nSize;
    };

    /// The heap block of Form::Narrow and Form::Wide, kept in m_bytes.
    Heap GetHeap() const {
        Heap heap;
        std::memcpy(&heap, m_bytes, sizeof heap);
        return heap;
    }
    const void* Data() const { return m_form == Form::Inline ? m_bytes : GetHeap().pData; }
    const char* NarrowData() const { return static_cast<const char*>(Data()); }
    const wchar_t* WideData() const { return static_cast<const wchar_t*>(GetHeap().pData); }
    size_t DataBytes() const;
    /// Takes a copy of nSize characters of nCharBytes bytes each in the given heap form.
    void Allocate(Form form, const void* pData, size_t nSize, size_t nCharBytes);
    void CopyFrom(const CellText& other);
    void TakeFrom(CellText& other) noexcept;
    void Release() noexcept;

    // The characters of Form::Inline, or the Heap of the other forms.
    alignas(Heap) char m_bytes[kInline] = {};
    uint8_t m_nInline = 0;  // the inline characters' number (Form::Inline)
    Form m_form = Form::Inline;
};

/// Wipes a text of a login (CellText::Wipe), as WipeText does a std::wstring.
inline void WipeText(CellText& text) {
    text.Wipe();
}

}  // namespace Corvane
