// Settings of the application that must be made before its application object exists.
#include "main.h"

#include <QCoreApplication>

void enable_high_dpi_scaling() {
    // Sizes, fonts and the video surface follow the screen's pixel density. Qt reads the
    // user's own choice (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS,
    // QT_AUTO_SCREEN_SCALE_FACTOR=0, QT_ENABLE_HIGHDPI_SCALING=0) over this attribute.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Icons are drawn from their larger images rather than scaled up.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}
