// What logic_layer must catch: a library of Qt Core's layer that uses Qt Gui after all.
#include <QColor>
#include <QFont>

int font_and_colour(const QString& family) {
    QFont font;
    font.setFamily(family);
    return QColor(Qt::red).red() + font.family().size();
}
