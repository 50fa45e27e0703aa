#pragma once

#include <QIcon>
#include <QPixmap>

namespace kkm::eklz {

// The tester's pictures, drawn rather than stored: a strip of control tape under a magnifier.
QPixmap SplashPicture(); // 300 x 400
QPixmap AboutPicture();  // 99 x 242
// Tool bar icons: 0 state report, 1 save, 2 print, 3 settings.
QIcon ToolIcon(int index);

} // namespace kkm::eklz
