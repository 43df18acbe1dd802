// Placeholder validator.
int main() { return 0; }
