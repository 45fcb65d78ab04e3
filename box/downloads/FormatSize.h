#pragma once
// The texts of sizes, speeds and percentages shown by the download rows and the status bar.
#include <QString>
#include <cstdint>

namespace mvgb::box {

/// A byte count as text: "%d B" below 1 KB (and for negative counts), then KB, MB, GB and TB
/// with at most two decimals ("1.5 KB", "1 KB"); from 1 PB on "-".
QString FormatSize(int64_t bytes);
/// A percentage with at most one decimal followed by " %" ("45.3 %", "100 %").
QString FormatPercent(double percent);
/// Seconds as "m:ss" below an hour, "h:mm:ss" from then on.
QString FormatDuration(int64_t seconds);

}  // namespace mvgb::box
