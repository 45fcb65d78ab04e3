/*
 * Binds the core module once, beside the program, and forwards api calls to it; the binding object
 * is kept even when it failed to bind, so repeated Load calls never retry.
 */
#include "shell/MvCore.h"

#include <memory>

#include "module/ModuleBinding.h"
#include "shell/ProductFolders.h"

namespace mvgb::box {
namespace {

std::unique_ptr<module::TModuleBinding> Binding;

}  // namespace

bool TMvCore::Load() {
  if (!Binding) Binding = std::make_unique<module::TModuleBinding>(ProgramDir(), "MvCore");
  return Binding->Bound();
}

std::string TMvCore::CallApi(const std::string& apiName, const std::string& args) {
  // Before any Load there is no binding, and the call answers empty text.
  return Binding ? Binding->CallApi(apiName, args) : std::string();
}

}  // namespace mvgb::box
