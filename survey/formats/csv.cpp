// The survey's results as CSV.

#include "formats/csv.h"

#include <string>

#include "fdio.h"
#include "formats/utf8.h"

namespace Corvane {
namespace {

void WriteCsvField(const CellText& cell, FdWriter& out) {
    bool bQuoted = false;
    for (size_t i = 0; i < cell.Size() && !bQuoted; ++i) {
        wchar_t c = cell.At(i);
        bQuoted = c == L',' || c == L'"' || c == L'\n' || c == L'\r';
    }
    if (bQuoted) {
        out.Put('"');
    }
    for (size_t i = 0; i < cell.Size(); ++i) {
        wchar_t c = cell.At(i);
        PutUtf8(c, out);
        if (c == L'"') {
            out.Put('"');
        }
    }
    if (bQuoted) {
        out.Put('"');
    }
}

}  // namespace

void WriteCsv(const ResultTable& table, FdWriter& out, bool bReasons,
              const InventoryColumns* pExtra) {
    out.Write(bReasons ? "IP,Port,Mac,USN,Result,Reason,Status,Insecure,Arrived,Duration,Attempts"
                       : "IP,Port,Mac,USN,Result");
    const size_t nExtra = pExtra != nullptr ? pExtra->names.size() : 0;
    for (size_t k = 0; k < nExtra; ++k) {
        out.Put(',');
        WriteCsvField(CellText(pExtra->names[k]), out);
    }
    out.Write("\r\n");
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        const ResultRow& row = table.Rows()[static_cast<size_t>(nRow)];
        for (int c = 0; c < kColumnCount; ++c) {
            WriteCsvField(row[c], out);
            out.Write(c + 1 < kColumnCount ? "," : "");
        }
        if (bReasons) {
            ResultReason reason = table.GetReason(nRow);
            out.Write(std::string(",") + ReasonKey(reason.reason) + ",");
            out.Write(reason.nStatus != 0 ? std::to_string(reason.nStatus) : "");
            out.Write(reason.bInsecure ? ",yes," : ",,");
            RowTiming timing = table.GetTiming(nRow);
            if (timing.nArrivedMs != 0) {
                out.Write(UtcText(timing.nArrivedMs) + "," + DurationText(timing.nDurationMs));
            } else {
                out.Write(",");
            }
            out.Write(timing.nAttempts > 0 ? "," + std::to_string(timing.nAttempts) : ",");
        }
        for (size_t k = 0; k < nExtra; ++k) {
            out.Put(',');
            WriteCsvField(CellText(pExtra->Value(static_cast<size_t>(nRow), k)), out);
        }
        out.Write("\r\n");
    }
}

}  // namespace Corvane
