// Placeholder host.
int main() { return 0; }
