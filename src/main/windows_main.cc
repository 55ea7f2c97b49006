// Dotfold.exe: the real Windows API is beneath the tool; main only starts it.
#include "app/app.h"

int main() { DotfoldProcess(); }
