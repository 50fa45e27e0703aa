#pragma once

// The benchsim program a test starts: the one KKM_BENCHSIM names when it is set (scripts/test.sh
// sets it when it runs copies of the test programs away from the build folder, with a copy of
// benchsim beside them), else the one built with the tests.
#include <QString>
#include <QtGlobal>

namespace kkm::testing {

inline QString benchsimProgram() {
    const QString named = qEnvironmentVariable("KKM_BENCHSIM");
    return named.isEmpty() ? QStringLiteral(BENCHSIM_PATH) : named;
}

} // namespace kkm::testing
