// Terminal front end of the POSIX module (placeholder until the front end lands).
int main() { return 0; }
