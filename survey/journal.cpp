// The survey's journal: its header, its reading back (a torn last line left out) and its
// appending in batches.

#include "journal.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "fdio.h"
#include "quarn/convert.h"
#include "shard.h"

namespace Corvane {
namespace {

std::string Hex64(uint64_t nValue) {
    char sz[17];
    snprintf(sz, sizeof sz, "%016llx", static_cast<unsigned long long>(nValue));
    return sz;
}

/// A JSON string of UTF-8 text.
std::string JsonText(const std::string& strText) {
    std::string strOut = "\"";
    for (unsigned char c : strText) {
        if (c == '"' || c == '\\') {
            strOut += '\\';
            strOut += static_cast<char>(c);
        } else if (c < 0x20) {
            char sz[8];
            snprintf(sz, sizeof sz, "\\u%04x", c);
            strOut += sz;
        } else {
            strOut += static_cast<char>(c);
        }
    }
    return strOut + "\"";
}

bool ParseHeader(std::string_view strLine, JournalHeader& header) {
    std::vector<std::pair<std::string, std::string>> members;
    if (!ReadFlatJsonObject(strLine, members)) {
        return false;
    }
    bool bJournal = false;
    bool bVersion = false;
    for (const auto& [strKey, strValue] : members) {
        if (strKey == "journal") {
            bJournal = strValue == "corvane";
        } else if (strKey == "version") {
            bVersion = true;
            header.nVersion = atoi(strValue.c_str());
        } else if (strKey == "list") {
            header.strList = strValue;
        } else if (strKey == "settings") {
            header.strSettings = strValue;
        } else if (strKey == "shard") {
            header.strShard = strValue;
        } else if (strKey == "started") {
            header.strStarted = strValue;
        } else if (strKey == "host") {
            header.strHost = strValue;
        }
    }
    return bJournal && bVersion;
}

}  // namespace

std::string ListDigest(const VCADeviceList& devices) {
    uint64_t nHash = Fnv1a64("");
    for (const VCADevice& device : devices) {
        nHash =
            Fnv1a64(DeviceIdentity(device) + "|" + std::to_string(device.nSecure) + "\n", nHash);
    }
    return Hex64(nHash);
}

std::string SettingsDigest(std::string_view strCanonical) {
    return Hex64(Fnv1a64(strCanonical));
}

std::string JournalHeaderLine(const JournalHeader& header) {
    return "{\"journal\": \"corvane\", \"version\": " + std::to_string(header.nVersion) +
           ", \"list\": " + JsonText(header.strList) +
           ", \"settings\": " + JsonText(header.strSettings) +
           ", \"shard\": " + JsonText(header.strShard) +
           ", \"started\": " + JsonText(header.strStarted) +
           ", \"host\": " + JsonText(header.strHost) + "}\n";
}

std::string JournalMismatch(const JournalHeader& found, const JournalHeader& wanted) {
    if (found.nVersion != wanted.nVersion) {
        return "it is of journal version " + std::to_string(found.nVersion) + ", not " +
               std::to_string(wanted.nVersion);
    }
    if (found.strList != wanted.strList) {
        return "it was written for another device list (other cameras, ports, flags or order)";
    }
    if (found.strSettings != wanted.strSettings) {
        return "it was written with other settings (connect time-out, max time, -k, "
               "--allow-basic-http, --cacert or --netrc-file)";
    }
    if (found.strShard != wanted.strShard) {
        auto name = [](const std::string& strShard) {
            return strShard.empty() ? std::string("no shard") : "shard " + strShard;
        };
        return "it was written for " + name(found.strShard) + ", not " + name(wanted.strShard);
    }
    return "";
}

bool IsFinalRow(const ReportRow& row) {
    return row.reason.reason != Reason::NotSurveyed && row.strResult != kNotSurveyed &&
           !row.strResult.empty() && row.strResult != kWaiting;
}

bool ParseJournal(std::string_view strText, JournalContents& contents, std::string& strError) {
    contents = JournalContents();
    size_t nEnd = strText.rfind('\n');
    contents.nWholeBytes = nEnd == std::string_view::npos ? 0 : nEnd + 1;
    contents.nTornBytes = strText.size() - contents.nWholeBytes;
    size_t nFirst = strText.find('\n');
    if (nFirst == std::string_view::npos ||
        !ParseHeader(strText.substr(0, nFirst), contents.header)) {
        strError = "not a corvane-cli journal (its first line is no journal header)";
        return false;
    }
    size_t nLine = 1;
    for (size_t nPos = nFirst + 1; nPos < contents.nWholeBytes;) {
        size_t nLineEnd = strText.find('\n', nPos);
        ++nLine;
        std::vector<ReportRow> rows;
        std::string strRowError;
        std::string strRow = "[" + std::string(strText.substr(nPos, nLineEnd - nPos)) + "]";
        if (!ReadJsonReport(strRow, rows, strRowError) || rows.size() != 1) {
            strError = "line " + std::to_string(nLine) + " is no result row";
            return false;
        }
        contents.rows.push_back(std::move(rows.front()));
        nPos = nLineEnd + 1;
    }
    return true;
}

bool ReadJournal(const std::string& strPath, JournalContents& contents, std::string& strError) {
    std::string strText;
    if (int nError = ReadRegularFile(strPath, kReportCapacity, strText); nError != 0) {
        strError = ReadErrorReason(nError, kReportCapacity);
        return false;
    }
    return ParseJournal(strText, contents, strError);
}

std::string ThisHostName() {
    char sz[HOST_NAME_MAX + 1] = {};
    if (gethostname(sz, sizeof sz - 1) != 0) {
        return "";
    }
    return sz;
}

JournalWriter::~JournalWriter() {
    Close();
}

int JournalWriter::Create(const std::string& strPath, const JournalHeader& header) {
    int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size != 0) {
        int nError = st.st_size != 0 ? EEXIST : errno;
        close(fd);
        return nError;
    }
    m_fd = fd;
    std::string strLine = JournalHeaderLine(header);
    if (WriteFully(m_fd, strLine.data(), strLine.size()) != strLine.size()) {
        m_nError = errno;
    }
    return m_nError;
}

int JournalWriter::Continue(const std::string& strPath, size_t nWholeBytes) {
    int fd = open(strPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    if (ftruncate(fd, static_cast<off_t>(nWholeBytes)) != 0) {
        int nError = errno;
        close(fd);
        return nError;
    }
    m_fd = fd;
    return 0;
}

void JournalWriter::Append(const ResultTable& table, const std::vector<int>& rows,
                           const InventoryColumns* pExtra, const std::vector<size_t>* pExtraRows) {
    if (m_fd < 0 || m_nError != 0) {
        return;
    }
    auto pOut = std::make_unique<FdWriter>(m_fd);
    for (int nRow : rows) {
        ResultReason reason = table.GetReason(nRow);
        const size_t nIndex = static_cast<size_t>(nRow);
        WriteJsonRow(table.Rows()[nIndex], *pOut,
                     {&reason, table.IsHttps(nRow), table.GetTiming(nRow), pExtra,
                      pExtraRows != nullptr ? (*pExtraRows)[nIndex] : nIndex});
        pOut->Put('\n');
    }
    if (!pOut->Flush()) {
        m_nError = pOut->Error();
    }
}

int JournalWriter::Close() {
    if (m_fd < 0) {
        return m_nError;
    }
    if (fdatasync(m_fd) != 0 && m_nError == 0) {
        m_nError = errno;
    }
    if (close(m_fd) != 0 && m_nError == 0) {
        m_nError = errno;
    }
    m_fd = -1;
    return m_nError;
}

}  // namespace Corvane
