// Re-surveys: the earlier JSON report read back, its unanswered rows, and the merge.

#include "resurvey.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fdio.h"
#include "quarn/convert.h"

namespace Corvane {
namespace {

/// A JSON reader that keeps the members of row objects and skips everything else.
class JsonReader {
public:
    explicit JsonReader(std::string_view strText) : m_str(strText) {}

    /// Why the text was refused beyond not being such JSON; empty otherwise.
    const std::string& Error() const { return m_strError; }

    bool ReadDocument(std::vector<ReportRow>& rows) {
        Blanks();
        bool bOk = false;
        if (Peek() == '[') {
            bOk = ReadRows(rows);
        } else if (Peek() == '{') {
            bOk = ReadObject([&](const std::string& strKey) {
                return strKey == "results" ? ReadRows(rows) : Skip();
            });
        }
        Blanks();
        return bOk && m_nPos == m_str.size();
    }

private:
    char Peek() const { return m_nPos < m_str.size() ? m_str[m_nPos] : '\0'; }
    void Blanks() {
        while (m_nPos < m_str.size() && (m_str[m_nPos] == ' ' || m_str[m_nPos] == '\n' ||
                                         m_str[m_nPos] == '\r' || m_str[m_nPos] == '\t')) {
            ++m_nPos;
        }
    }
    bool Take(char c) {
        Blanks();
        if (Peek() != c) {
            return false;
        }
        ++m_nPos;
        return true;
    }

    static void PutUtf8(unsigned long nCode, std::string& strOut) {
        if (nCode < 0x80) {
            strOut += static_cast<char>(nCode);
        } else if (nCode < 0x800) {
            strOut += static_cast<char>(0xC0 | (nCode >> 6));
            strOut += static_cast<char>(0x80 | (nCode & 0x3F));
        } else if (nCode < 0x10000) {
            strOut += static_cast<char>(0xE0 | (nCode >> 12));
            strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
            strOut += static_cast<char>(0x80 | (nCode & 0x3F));
        } else {
            strOut += static_cast<char>(0xF0 | (nCode >> 18));
            strOut += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
            strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
            strOut += static_cast<char>(0x80 | (nCode & 0x3F));
        }
    }

    bool Hex4(unsigned long& nCode) {
        if (m_nPos + 4 > m_str.size()) {
            return false;
        }
        std::string strHex(m_str.substr(m_nPos, 4));
        char* pEnd = nullptr;
        nCode = strtoul(strHex.c_str(), &pEnd, 16);
        m_nPos += 4;
        return pEnd == strHex.c_str() + 4;
    }

    /// A string as UTF-8.
    bool ReadString(std::string& strOut) {
        if (!Take('"')) {
            return false;
        }
        strOut.clear();
        while (m_nPos < m_str.size()) {
            char c = m_str[m_nPos++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                strOut += c;
                continue;
            }
            char e = Peek();
            ++m_nPos;
            const std::string_view kEscapes = "\"\\/bfnrt";
            const std::string_view kValues = "\"\\/\b\f\n\r\t";
            size_t nEscape = kEscapes.find(e);
            if (e != 'u' && nEscape != std::string_view::npos) {
                strOut += kValues[nEscape];
                continue;
            }
            unsigned long nCode = 0;
            if (e != 'u' || !Hex4(nCode)) {
                return false;
            }
            unsigned long nLow = 0;
            if (nCode >= 0xD800 && nCode < 0xDC00 && m_str.substr(m_nPos, 2) == "\\u") {
                m_nPos += 2;
                if (!Hex4(nLow) || nLow < 0xDC00 || nLow >= 0xE000) {
                    return false;
                }
                nCode = 0x10000 + ((nCode - 0xD800) << 10) + (nLow - 0xDC00);
            }
            PutUtf8(nCode, strOut);
        }
        return false;
    }

    bool ReadNumber(std::string& strOut) {
        Blanks();
        size_t nStart = m_nPos;
        while (m_nPos < m_str.size() &&
               std::string_view("+-0123456789.eE").find(m_str[m_nPos]) != std::string_view::npos) {
            ++m_nPos;
        }
        strOut = std::string(m_str.substr(nStart, m_nPos - nStart));
        return !strOut.empty();
    }

    /// An object or array from cOpen to cClose, its items (members or values) read by fnItem;
    /// false for text that is no such container, or one nested deeper than kMaxJsonDepth.
    template <typename Item>
    bool ReadContainer(char cOpen, char cClose, const Item& fnItem) {
        if (!Take(cOpen)) {
            return false;
        }
        if (++m_nDepth > kMaxJsonDepth) {
            m_strError = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        if (!Take(cClose)) {
            do {
                if (!fnItem()) {
                    return false;
                }
            } while (Take(','));
            if (!Take(cClose)) {
                return false;
            }
        }
        --m_nDepth;
        return true;
    }

    template <typename Member>
    bool ReadObject(const Member& fnMember) {
        return ReadContainer('{', '}', [&] {
            std::string strKey;
            return ReadString(strKey) && Take(':') && fnMember(strKey);
        });
    }

    bool Skip() {
        Blanks();
        std::string strIgnored;
        switch (Peek()) {
            case '"':
                return ReadString(strIgnored);
            case '{':
                return ReadObject([this](const std::string&) { return Skip(); });
            case '[':
                return ReadContainer('[', ']', [this] { return Skip(); });
            default:
                for (std::string_view strWord : {"true", "false", "null"}) {
                    if (m_str.substr(m_nPos, strWord.size()) == strWord) {
                        m_nPos += strWord.size();
                        return true;
                    }
                }
                return ReadNumber(strIgnored);
        }
    }

    bool ReadRow(ReportRow& row) {
        return ReadObject([&](const std::string& strKey) {
            std::wstring* const fields[] = {&row.strIP, &row.strPort, &row.strMac, &row.strUSN,
                                            &row.strResult};
            const char* const keys[] = {"ip", "port", "mac", "usn", "result"};
            std::string strValue;
            for (size_t i = 0; i < 5; ++i) {
                if (strKey == keys[i]) {
                    Blanks();
                    bool bOk = Peek() == '"' ? ReadString(strValue) : ReadNumber(strValue);
                    *fields[i] = Quarn::utf8_to_tcs(strValue);
                    return bOk;
                }
            }
            if (strKey == "reason") {
                return ReadString(strValue) && ReasonFromKey(strValue, row.reason.reason);
            }
            if (strKey == "status") {
                bool bOk = ReadNumber(strValue);
                row.reason.nStatus = strtol(strValue.c_str(), nullptr, 10);
                return bOk;
            }
            return Skip();
        });
    }

    bool ReadRows(std::vector<ReportRow>& rows) {
        return ReadContainer('[', ']', [&] {
            rows.emplace_back();
            return ReadRow(rows.back());
        });
    }

    std::string_view m_str;
    size_t m_nPos = 0;
    size_t m_nDepth = 0;  // objects and arrays open at m_nPos
    std::string m_strError;
};

}  // namespace

bool ReadJsonReport(std::string_view strJson, std::vector<ReportRow>& rows, std::string& strError) {
    rows.clear();
    JsonReader reader(strJson);
    if (!reader.ReadDocument(rows)) {
        rows.clear();
        strError = reader.Error().empty() ? "not a survey report in JSON" : reader.Error();
        return false;
    }
    return true;
}

bool ReadJsonReportFile(const std::string& strPath, std::vector<ReportRow>& rows,
                        std::string& strError) {
    rows.clear();
    std::string strJson;
    switch (int nError = ReadRegularFile(strPath, kReportCapacity, strJson)) {
        case 0:
            return ReadJsonReport(strJson, rows, strError);
        case EINVAL:
            strError = "not a regular file";
            return false;
        case EFBIG:
            strError = "longer than " + std::to_string(kReportCapacity) + " bytes";
            return false;
        default:
            strError = strerror(nError);
            return false;
    }
}

std::vector<size_t> UnansweredRows(const std::vector<ReportRow>& rows) {
    std::vector<size_t> indices;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (std::any_of(std::begin(kUnanswered), std::end(kUnanswered),
                        [&](const wchar_t* pszText) { return rows[i].strResult == pszText; })) {
            indices.push_back(i);
        }
    }
    return indices;
}

VCADeviceList ResurveyDevices(const std::vector<ReportRow>& rows,
                              const std::vector<size_t>& indices, const VCADeviceList& list) {
    std::vector<bool> taken(list.size(), false);
    VCADeviceList devices;
    for (size_t nIndex : indices) {
        const ReportRow& row = rows.at(nIndex);
        VCADevice device{row.strIP, row.strPort, row.strMac, row.strUSN, 0, L"", L""};
        size_t k = 0;
        for (auto it = list.begin(); it != list.end(); ++it, ++k) {
            if (!taken[k] && it->strIP == row.strIP && it->strPort == row.strPort) {
                taken[k] = true;
                device = *it;
                break;
            }
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

void MergeResurvey(std::vector<ReportRow>& rows, const std::vector<size_t>& indices,
                   const ResultTable& resurvey) {
    for (size_t k = 0; k < indices.size() && k < resurvey.Rows().size(); ++k) {
        ReportRow& row = rows.at(indices[k]);
        row.strResult = resurvey.Rows()[k][kResultColumn].Wide();
        row.reason = resurvey.GetReason(static_cast<int>(k));
    }
}

ResultTable ToResultTable(const std::vector<ReportRow>& rows) {
    ResultTable table;
    for (const ReportRow& row : rows) {
        table.AddRow({CellText(row.strIP), CellText(row.strPort), CellText(row.strMac),
                      CellText(row.strUSN), CellText(row.strResult)},
                     row.reason);
    }
    return table;
}

}  // namespace Corvane
