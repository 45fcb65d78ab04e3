// MvGameBox: the game box's main program.
#include "shell/Startup.h"

int main(int argc, char** argv) { return mvgb::box::RunBox(argc, argv); }
