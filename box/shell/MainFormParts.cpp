#include "shell/MainForm.h"

namespace mvgb::box {

// Each part of the box that has been built adds its object here.
TMainFormParts CreateMainFormParts() {
  TMainFormParts parts;
  return parts;
}

}  // namespace mvgb::box
