#include "mainwindow.h"

#include "common/interrupt_cleanup.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Ctrl-C or a kill leaves no named temporary output behind.
    varnolt::install_interrupt_cleanup();
    // Icons may bring pixmaps for the screen's pixel ratio; the window itself
    // is not scaled.
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
