/*
 * Runs every widget test suite in one process under a single QApplication, and exits with 1 if any
 * suite reported a failure.
 */
#include <QApplication>

int RunColorTests(int argc, char** argv);
int RunDigitTests(int argc, char** argv);
int RunGaugeBarTests(int argc, char** argv);
int RunMatrixTests(int argc, char** argv);
int RunStandardIconsTests(int argc, char** argv);
int RunStatusBarLayoutTests(int argc, char** argv);
int RunStatusBarTests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    // Every suite runs even after an earlier one fails; each returns nonzero on failure, so a
    // nonzero sum means at least one suite failed.
    for (auto run : {RunColorTests, RunDigitTests, RunGaugeBarTests, RunMatrixTests,
                     RunStandardIconsTests, RunStatusBarLayoutTests, RunStatusBarTests})
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}
