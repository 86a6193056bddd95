// tolvaner-cli: the program's link core on the command line, for scripts and test benches.
#include "tools/application.h"

int main(int argc, char** argv) {
  return cli::Run(argc, argv);
}
