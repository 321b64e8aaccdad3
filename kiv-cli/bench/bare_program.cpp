// The peer of the start-up benchmark: a C++ program that starts, touches the standard streams
// and ends, with nothing of kiv in it.
#include <iostream>

int main() { return std::cout.good() ? 0 : 1; }
