#include "mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Icons may bring pixmaps for the screen's pixel ratio; the window itself
    // is not scaled.
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
