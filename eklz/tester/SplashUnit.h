#pragma once

#include <QWidget>

namespace kkm::eklz {

// The picture shown while the program starts: a borderless window centred on the screen.
class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);
};

} // namespace kkm::eklz
