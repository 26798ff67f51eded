// Entry point of the game client.
// INTERIM: the start-up sequence of the System object replaces this.
int main() { return 0; }
