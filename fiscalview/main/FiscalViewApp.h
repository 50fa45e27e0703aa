#pragma once

#include "FiscalViewProfile.h"

namespace kkm::fiscalview {

// The program of one model's fiscal memory viewer: makes the application with the file version
// `fileVersion`, the bench PC's seams, the main window, the settings dialog and the About box,
// shows the main window and runs until it closes.
int runFiscalView(const FiscalViewProfile& profile, const char* fileVersion, int argc, char** argv);

} // namespace kkm::fiscalview
