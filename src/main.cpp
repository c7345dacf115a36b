#include "src/main/entry.hpp"

int main() { return corvane::main::run(); }
