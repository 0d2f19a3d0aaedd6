// The survey's results as CSV.

#pragma once

#include "resulttable.h"

namespace Corvane {

class FdWriter;

/// Writes the table as CSV (RFC 4180: heading record, CR LF, fields quoted when needed), UTF-8.
/// With bReasons, three more columns: Reason (ReasonKey), Status (the answer's, empty for none)
/// and Insecure ("yes" for an exchange whose certificate was not checked, else empty).
void WriteCsv(const ResultTable& table, FdWriter& out, bool bReasons = false);

}  // namespace Corvane
