// The survey's results as JSON: the report of a whole survey, the one-line object of a row
// (JSON lines), and the report read back for a re-survey.

#include "formats/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fdio.h"
#include "formats/utf8.h"
#include "quarn/convert.h"

namespace Corvane {
namespace {

/// The members that give a row's columns, in the columns' order.
const char* const kColumnKeys[kColumnCount] = {"ip", "port", "mac", "usn", "result"};

}  // namespace

void WriteJsonString(const CellText& cell, FdWriter& out) {
    out.Put('"');
    for (size_t i = 0; i < cell.Size(); ++i) {
        wchar_t c = cell.At(i);
        if (c == L'"' || c == L'\\') {
            out.Put('\\');
            out.Put(static_cast<char>(c));
        } else if (c == L'\n') {
            out.Write("\\n");
        } else if (c == L'\r') {
            out.Write("\\r");
        } else if (c == L'\t') {
            out.Write("\\t");
        } else if (c < 0x20) {
            char szCode[8];
            snprintf(szCode, sizeof szCode, "\\u%04x", static_cast<unsigned>(c));
            out.Write(szCode);
        } else {
            PutUtf8(c, out);
        }
    }
    out.Put('"');
}

namespace {

/// Writes the member extra: the row's value of each of the inventory's other columns.
void WriteExtra(const InventoryColumns& extra, size_t nRow, FdWriter& out) {
    out.Write(", \"extra\": {");
    for (size_t k = 0; k < extra.names.size(); ++k) {
        out.Write(k == 0 ? "" : ", ");
        WriteJsonString(CellText(extra.names[k]), out);
        out.Write(": ");
        WriteJsonString(CellText(extra.Value(nRow, k)), out);
    }
    out.Put('}');
}

/// True for a port text that JSON can give as a number: 0 .. 65535 in decimal, without sign,
/// blanks or leading zeros.
bool IsPortNumber(const CellText& cell) {
    if (cell.Size() == 0 || cell.Size() > 5 || (cell.Size() > 1 && cell.At(0) == L'0')) {
        return false;
    }
    long nValue = 0;
    for (size_t i = 0; i < cell.Size(); ++i) {
        wchar_t c = cell.At(i);
        if (c < L'0' || c > L'9') {
            return false;
        }
        nValue = nValue * 10 + (c - L'0');
    }
    return nValue <= 65535;
}

/// A JSON reader that keeps the members of row objects and skips everything else.
class JsonReader {
public:
    explicit JsonReader(std::string_view strText) : m_str(strText) {}

    /// Why the text was refused beyond not being such JSON; empty otherwise.
    const std::string& Error() const { return m_strError; }

    bool ReadDocument(std::vector<ReportRow>& rows, std::string& strStarted, std::string& strHost) {
        Blanks();
        bool bOk = false;
        if (Peek() == '[') {
            bOk = ReadRows(rows);
        } else if (Peek() == '{') {
            bOk = ReadObject([&](const std::string& strKey) {
                return strKey == "results"   ? ReadRows(rows)
                       : strKey == "started" ? ReadString(strStarted)
                       : strKey == "host"    ? ReadString(strHost)
                                             : Skip();
            });
        }
        return End(bOk);
    }

    /// An object's string and number members, as their texts; other members are skipped.
    bool ReadFlatObject(std::vector<std::pair<std::string, std::string>>& members) {
        Blanks();
        bool bOk = ReadObject([&](const std::string& strKey) {
            Blanks();
            std::string strValue;
            bool bString = Peek() == '"';
            if (!bString && Peek() != '-' && (Peek() < '0' || Peek() > '9')) {
                return Skip();
            }
            bool bRead = bString ? ReadString(strValue) : ReadNumber(strValue);
            members.emplace_back(strKey, std::move(strValue));
            return bRead;
        });
        return End(bOk);
    }

private:
    /// bOk once the text is read to its end (blanks aside).
    bool End(bool bOk) {
        Blanks();
        return bOk && m_nPos == m_str.size();
    }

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

    /// Reads true or false.
    bool ReadBool(bool& bValue) {
        Blanks();
        for (bool b : {true, false}) {
            std::string_view strWord = b ? "true" : "false";
            if (m_str.substr(m_nPos, strWord.size()) == strWord) {
                m_nPos += strWord.size();
                bValue = b;
                return true;
            }
        }
        return false;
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
            std::wstring* const fields[kColumnCount] = {&row.strIP, &row.strPort, &row.strMac,
                                                        &row.strUSN, &row.strResult};
            std::string strValue;
            for (int i = 0; i < kColumnCount; ++i) {
                if (strKey == kColumnKeys[i]) {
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
            if (strKey == "arrived") {
                return ReadString(strValue) && ParseUtcText(strValue, row.timing.nArrivedMs);
            }
            if (strKey == "duration") {
                bool bOk = ReadNumber(strValue);
                row.timing.nDurationMs = std::llround(strtod(strValue.c_str(), nullptr) * 1000);
                return bOk;
            }
            if (strKey == "attempts") {
                bool bOk = ReadNumber(strValue);
                row.timing.nAttempts = static_cast<int>(strtol(strValue.c_str(), nullptr, 10));
                return bOk;
            }
            if (strKey == "https") {
                bool bHttps = false;
                bool bOk = ReadBool(bHttps);
                row.https = bHttps;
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

void WriteJsonRow(const ResultRow& row, FdWriter& out, const JsonRowFacts& facts) {
    out.Put('{');
    for (int c = 0; c < kColumnCount; ++c) {
        out.Write(c == 0 ? "\"" : ", \"");
        out.Write(kColumnKeys[c]);
        out.Write("\": ");
        if (c == 1 && IsPortNumber(row[c])) {
            out.Write(Quarn::tcs_to_utf8(row[c].Wide()));
        } else {
            WriteJsonString(row[c], out);
        }
    }
    const CellText& result = row[kResultColumn];
    if (IsLicenceText(result)) {
        size_t nSize = result.Size();
        while (nSize > 0 && (result.At(nSize - 1) == L'\r' || result.At(nSize - 1) == L'\n')) {
            --nSize;
        }
        out.Write(", \"licence\": ");
        WriteJsonString(nSize == result.Size() ? result : CellText(result.Wide(0, nSize)), out);
    }
    if (const ResultReason* pReason = facts.pReason; pReason != nullptr) {
        out.Write(std::string(", \"reason\": \"") + ReasonKey(pReason->reason) + "\"");
        out.Write(", \"status\": " + std::to_string(pReason->nStatus));
        if (pReason->bInsecure) {
            out.Write(", \"insecure\": true");
        }
    }
    if (facts.https) {
        out.Write(*facts.https ? ", \"https\": true" : ", \"https\": false");
    }
    if (facts.timing.nArrivedMs != 0) {
        out.Write(", \"arrived\": \"" + UtcText(facts.timing.nArrivedMs) +
                  "\", \"duration\": " + DurationText(facts.timing.nDurationMs));
    }
    if (facts.timing.nAttempts > 0) {
        out.Write(", \"attempts\": " + std::to_string(facts.timing.nAttempts));
    }
    if (facts.pExtra != nullptr && !facts.pExtra->names.empty()) {
        WriteExtra(*facts.pExtra, facts.nRow, out);
    }
    out.Put('}');
}

void WriteJson(const ResultTable& table, const std::string& strStarted, FdWriter& out,
               const std::string& strResurveyed, const InventoryColumns* pExtra,
               const std::string& strHost) {
    out.Write("{\"started\": ");
    WriteJsonString(CellText(Quarn::utf8_to_tcs(strStarted)), out);
    if (!strResurveyed.empty()) {
        out.Write(", \"resurveyed\": ");
        WriteJsonString(CellText(Quarn::utf8_to_tcs(strResurveyed)), out);
    }
    if (!strHost.empty()) {
        out.Write(", \"host\": ");
        WriteJsonString(CellText(Quarn::utf8_to_tcs(strHost)), out);
    }
    out.Write(", ");
    WriteJsonResults(table, out, pExtra);
}

void WriteJsonResults(const ResultTable& table, FdWriter& out, const InventoryColumns* pExtra) {
    const std::vector<ResultRow>& rows = table.Rows();
    out.Write("\"results\": [");
    for (size_t i = 0; i < rows.size(); ++i) {
        out.Write(i == 0 ? "\n  " : ",\n  ");
        const int nRow = static_cast<int>(i);
        ResultReason reason = table.GetReason(nRow);
        WriteJsonRow(rows[i], out,
                     {&reason, table.IsHttps(nRow), table.GetTiming(nRow), pExtra, i});
    }
    out.Write(rows.empty() ? "]}\n" : "\n]}\n");
}

bool ReadJsonReport(std::string_view strJson, std::vector<ReportRow>& rows, std::string& strError,
                    std::string* pStarted, std::string* pHost) {
    rows.clear();
    JsonReader reader(strJson);
    std::string strStarted;
    std::string strHost;
    if (!reader.ReadDocument(rows, strStarted, strHost)) {
        rows.clear();
        strError = reader.Error().empty() ? "not a survey report in JSON" : reader.Error();
        return false;
    }
    if (pStarted != nullptr) {
        *pStarted = std::move(strStarted);
    }
    if (pHost != nullptr) {
        *pHost = std::move(strHost);
    }
    return true;
}

bool ReadFlatJsonObject(std::string_view strJson,
                        std::vector<std::pair<std::string, std::string>>& members) {
    members.clear();
    JsonReader reader(strJson);
    return reader.ReadFlatObject(members);
}

bool ReadJsonReportFile(const std::string& strPath, std::vector<ReportRow>& rows,
                        std::string& strError, std::string* pStarted, std::string* pHost) {
    rows.clear();
    std::string strJson;
    if (int nError = ReadRegularFile(strPath, kReportCapacity, strJson); nError != 0) {
        strError = ReadErrorReason(nError, kReportCapacity);
        return false;
    }
    return ReadJsonReport(strJson, rows, strError, pStarted, pHost);
}

}  // namespace Corvane
