// vantrel-screen-grab FILE.png: the whole X screen as it is now, window managers' frames
// included, for trials of the windows under a window manager (scripts/wm_trial.sh).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel-screen-grab FILE.png\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "vantrel-screen-grab: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
