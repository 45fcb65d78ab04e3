#pragma once
// The one transfer engine of the library that links this core. The core is linked statically
// with hidden symbols, so every library that carries it has an engine of its own.
#include "core/TransferEngine.h"

namespace mvgb::download {

/// Created on first use and never destroyed: StartLibraryEngine's exit handler stops it, so no
/// static destructor races the transfer thread.
TTransferEngine& LibraryEngine();

/// Starts the engine and, the first time, registers its shutdown at process exit. Called after
/// libcurl's set-up, so the shutdown runs before the TLS library's own exit handler.
bool StartLibraryEngine();

}  // namespace mvgb::download
