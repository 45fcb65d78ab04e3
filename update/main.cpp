// Update: the game box's updater program.
#include "UpdateApp.h"

int main(int argc, char** argv) { return mvgb::update::RunUpdater(argc, argv); }
