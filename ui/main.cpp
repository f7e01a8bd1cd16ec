// quellix: the program's entry.
#include "ui/application.h"

int main(int argc, char** argv) { return quellix::programEntry(argc, argv); }
