// An executable that does nothing: the build embeds a test resource in it.
int main() { return 0; }
