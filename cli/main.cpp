#include "cli/app.h"

int main(int argc, char** argv) { return pelun::cli::Main(argc, argv); }
