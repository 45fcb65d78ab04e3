#pragma once
// Records in their read form, built from the current row of a result: as a JSON object, or
// written straight into compact JSON text (printable ASCII, everything else as \u escapes) for
// long lists.
#include <string>
#include <string_view>
#include <vector>

#include "Connection.h"
#include "Tables.h"
#include "text/Json.h"

namespace mvgb::database {

/// The row as a record object: "type" and the members of the table's read form.
text::Json RecordToJson(TTable table, const TQuery& row);

/// Writes rows of one result as record texts; the column positions are looked up once.
class TRecordTextWriter {
 public:
  TRecordTextWriter(TTable table, const TQuery& query);
  /// Appends the current row's record to `out`; it parses to what RecordToJson gives.
  void Append(const TQuery& row, std::string& out) const;
 private:
  TTable FTable;
  std::vector<int> FColumns;
};

/// Appends `utf8` as a JSON string in printable ASCII. Invalid UTF-8 becomes \ufffd.
void AppendJsonString(std::string& out, std::string_view utf8);

}  // namespace mvgb::database
