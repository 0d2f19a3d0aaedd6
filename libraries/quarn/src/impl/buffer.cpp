// The growable byte buffer.

#include "quarn/buffer.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace Quarn {

SerialBuffer::SerialBuffer() : m_pBuffer(nullptr), m_nMaxSize(0), m_nSize(0) {}

SerialBuffer::SerialBuffer(unsigned nMaxSize) : SerialBuffer() {
    SetMaxSize(nMaxSize, 1);
}

SerialBuffer::SerialBuffer(const SerialBuffer& other)
    : m_pBuffer(other.m_nMaxSize > 0 ? new unsigned char[other.m_nMaxSize] : nullptr),
      m_nMaxSize(other.m_nMaxSize),
      m_nSize(other.m_nSize) {
    if (m_nSize > 0) {
        std::memcpy(m_pBuffer, other.m_pBuffer, m_nSize);
    }
}

SerialBuffer& SerialBuffer::operator=(const SerialBuffer& other) {
    if (&other != this) {
        SerialBuffer copy(other);
        SetBuffer(copy.Fetch(), other.m_nSize, other.m_nMaxSize);
    }
    return *this;
}

SerialBuffer::~SerialBuffer() {
    Delete();
}

int SerialBuffer::AddBuffer(const void* pData, unsigned nLength, int nGrow) {
    if (nLength > UINT_MAX - m_nSize) {
        return 0;
    }
    const unsigned nNeeded = m_nSize + nLength;
    // The old storage is freed only after the copy, so pData may point into it.
    std::unique_ptr<unsigned char[]> pOld;
    if (nNeeded > m_nMaxSize) {
        unsigned char* p = nullptr;
        if (!nGrow || !Reallocate(nNeeded, 1, p)) {
            return 0;
        }
        pOld.reset(p);
    }
    if (pData == nullptr || nLength == 0) {
        return 1;
    }
    std::memcpy(m_pBuffer + m_nSize, pData, nLength);
    m_nSize = nNeeded;
    return 1;
}

int SerialBuffer::SetBuffer(unsigned char* pBuffer, unsigned nSize, unsigned nMaxSize) {
    if (nSize > nMaxSize) {
        return 0;
    }
    if (pBuffer != m_pBuffer) {
        delete[] m_pBuffer;
    }
    m_pBuffer = pBuffer;
    m_nSize = nSize;
    m_nMaxSize = nMaxSize;
    return 1;
}

int SerialBuffer::Shift(unsigned nCount) {
    if (nCount == 0 || m_pBuffer == nullptr) {
        return 1;
    }
    if (nCount < m_nSize) {
        std::memmove(m_pBuffer, m_pBuffer + nCount, m_nSize - nCount);
        m_nSize -= nCount;
    } else {
        m_nSize = 0;
    }
    return 1;
}

int SerialBuffer::Reallocate(unsigned nMaxSize, int nKeep, unsigned char*& pOld) {
    auto* pNew = new (std::nothrow) unsigned char[nMaxSize];
    if (pNew == nullptr) {
        return 0;
    }
    if (nKeep && m_nSize > 0) {
        std::memcpy(pNew, m_pBuffer, m_nSize);
    }
    pOld = m_pBuffer;
    m_pBuffer = pNew;
    m_nMaxSize = nMaxSize;
    return 1;
}

int SerialBuffer::SetMaxSize(unsigned nMaxSize, int nKeep) {
    if (nMaxSize <= m_nMaxSize) {
        return 1;
    }
    unsigned char* pOld = nullptr;
    if (!Reallocate(nMaxSize, nKeep, pOld)) {
        return 0;
    }
    delete[] pOld;
    return 1;
}

void SerialBuffer::SetSize(unsigned nSize) {
    m_nSize = nSize < m_nMaxSize ? nSize : m_nMaxSize;
}

unsigned char* SerialBuffer::Fetch() {
    unsigned char* p = m_pBuffer;
    m_pBuffer = nullptr;
    m_nMaxSize = 0;
    m_nSize = 0;
    return p;
}

void SerialBuffer::Delete() {
    delete[] Fetch();
}

Expected<void> Append(SerialBuffer& buffer, std::span<const std::byte> data, bool bGrow) {
    if (data.size() > UINT_MAX - buffer.GetSize()) {
        return Error{EOVERFLOW, "the buffer would pass the largest unsigned size"};
    }
    const auto nLength = static_cast<unsigned>(data.size());
    if (!bGrow && buffer.GetSize() + nLength > buffer.GetMaxSize()) {
        return Error{ENOBUFS, "the bytes do not fit in the buffer"};
    }
    if (!buffer.AddBuffer(data.data(), nLength, bGrow ? 1 : 0)) {
        return Error{ENOMEM, "no storage to grow the buffer"};
    }
    return {};
}

}  // namespace Quarn
