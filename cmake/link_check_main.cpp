// Links one layer whole against the layers it may use; it is built, never run.
int main() {
    return 0;
}
