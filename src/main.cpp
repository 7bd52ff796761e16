// The vavarazi program: the pharmacy back end, its window and the embedded interface.
#include "app/assets.h"
#include "shell/run.h"

int main(int argc, char** argv, char** envp) { vz::shell::run(argc, argv, envp, vz::app::embedded_assets()); }
