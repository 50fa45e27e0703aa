int RunInstrumentsQ47Tests(int, char**) {
    return 0;
}
