/*
 * Runs the six instrument test suites in turn inside one QApplication, passing each the command
 * line, and exits with 1 if any suite reports a failure, else 0.
 */
#include <QApplication>

int RunKeyboardTests(int argc, char** argv);
int RunIndicatorTests(int argc, char** argv);
int RunClockTests(int argc, char** argv);
int RunRamTests(int argc, char** argv);
int RunMenuTests(int argc, char** argv);
int RunPortReasonTests(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    for (auto run : {RunKeyboardTests, RunIndicatorTests, RunClockTests, RunRamTests, RunMenuTests,
                     RunPortReasonTests})
        failures += run(argc, argv);
    return failures == 0 ? 0 : 1;
}
