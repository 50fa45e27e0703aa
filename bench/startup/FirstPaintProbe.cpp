// Loaded into a program by the start-up bench (LD_PRELOAD): when the program's first window has
// painted itself, the probe writes "painted" to the descriptor named by KKM_FIRST_PAINT_FD and
// ends the program at once, before any of its own closing code runs. The program itself is the
// one that ships: nothing in it knows of the probe.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

#include <unistd.h>

namespace {

class FirstPaint : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            seen_ = true;
            // The rest of the window paints in the same pass; the zero timer comes after it.
            QTimer::singleShot(0, [] { report(); });
        }
        return false;
    }

private:
    static void report() {
        if (const char* fd = std::getenv("KKM_FIRST_PAINT_FD")) {
            const char line[] = "painted\n";
            [[maybe_unused]] const auto written = write(std::atoi(fd), line, sizeof line - 1);
        }
        _exit(0);
    }

    bool seen_ = false;
};

void install() {
    QCoreApplication::instance()->installEventFilter(new FirstPaint(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
