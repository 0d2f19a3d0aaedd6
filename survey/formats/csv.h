// The survey's results as CSV.

#pragma once

#include "inventory.h"
#include "resulttable.h"

namespace Corvane {

class FdWriter;

/// Writes the table as CSV (RFC 4180: heading record, CR LF, fields quoted when needed), UTF-8.
/// With bReasons, six more columns: Reason (ReasonKey), Status (the answer's, empty for none),
/// Insecure ("yes" for an exchange whose certificate was not checked, else empty), Arrived
/// (UtcText of the answer's arrival) and Duration (the exchange's seconds), both empty for a row
/// without an exchange, and Attempts (RowTiming::nAttempts, empty when not counted). With pExtra,
/// its columns follow (row n with pExtra->values[n], empty fields for a row beyond them).
void WriteCsv(const ResultTable& table, FdWriter& out, bool bReasons = false,
              const InventoryColumns* pExtra = nullptr);

}  // namespace Corvane
