/*
 * Runs both Q47 test sets under one QApplication and exits with 1 when either reports failures.
 */
#include <QApplication>

int RunStationQ47Tests(int argc, char** argv);
int RunInstrumentsQ47Tests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    for (auto run : {RunStationQ47Tests, RunInstrumentsQ47Tests})
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}
