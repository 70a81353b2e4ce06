// Loopback stand-in for the rewards platform (filled in by its own change).
int main() { return 0; }
