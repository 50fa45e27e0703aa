/*
 * Frameless splash window, 302 x 402, holding the 300 x 400 picture at 1,1 so one unit of window
 * shows around it; centred when built.
 */
#include "SplashUnit.h"

#include "Artwork.h"
#include "forms/common/WindowPlace.h"

#include <QLabel>

namespace kkm::eklz {

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("SplashForm"));
    setFixedSize(302, 402);
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(SplashPicture());
    image->setGeometry(1, 1, 300, 400);
    centreOnScreen(*this);
}

} // namespace kkm::eklz
