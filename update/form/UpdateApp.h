#pragma once
// The updater program's two stages. Started from the program folder it is the launcher: it copies
// itself into the temporary folder and starts the copy. The copy checks the content server for a
// newer release and opens its window only when one is offered.
namespace mvgb::update {

int RunUpdater(int argc, char** argv);

}  // namespace mvgb::update
