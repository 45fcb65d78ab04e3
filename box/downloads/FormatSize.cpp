/*
 * Turns byte counts, percentages and second counts into display texts. Sizes and percentages go
 * through DecimalPattern, which trims a fixed number of decimals.
 */
#include "downloads/FormatSize.h"

namespace mvgb::box {
namespace {

/// A decimal number pattern "###0.##" (or "###0.#"): at least one integer digit, at most
/// `decimals` decimals, trailing zeros of the fraction dropped.
QString DecimalPattern(double value, int decimals) {
  QString text = QString::number(value, 'f', decimals);
  if (text.contains('.')) {
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
  }
  // A small negative value rounds to "-0". For example, -0.001 with two decimals gives "-0.00",
  // which is trimmed to "-0" and shown as "0".
  if (text == QLatin1String("-0")) text = QStringLiteral("0");
  return text;
}

}  // namespace

QString FormatSize(int64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  double scaled = static_cast<double>(bytes);
  // Each pass divides by 1024 and stops at the first unit whose limit the count is under. 1536
  // bytes is below 1<<20, so the first pass gives 1.5 and "1.5 KB"; from 1<<50 on no unit fits.
  for (int i = 0; i < 4; ++i) {
    scaled /= 1024.0;
    if (bytes < (int64_t{1} << (10 * (i + 2)))) return DecimalPattern(scaled, 2) + ' ' + kUnits[i];
  }
  return QStringLiteral("-");
}

QString FormatPercent(double percent) { return DecimalPattern(percent, 1) + QStringLiteral(" %"); }

QString FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  // 3725 seconds give h 1, m 2 and s 5, so "1:02:05"; 125 seconds give "2:05".
  const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h == 0) return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

}  // namespace mvgb::box
