#pragma once

// The application's small symbols, chosen by name ("eye.fill", "folder", "road.lanes", ...) and
// drawn in one colour, so rows, menus and panels share one look on every desktop theme. Unknown
// names give a small filled circle rather than nothing, so a missing symbol is seen at once.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;
class QRectF;

namespace fq {

// Draws the symbol into `rect` (square is best) with `colour`.
void paintSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour);

// The symbol as an image of `size` logical pixels for a screen of `devicePixelRatio`; cached.
QPixmap symbolPixmap(const QString &name, const QColor &colour, int size, qreal devicePixelRatio = 2.0);

// The symbol as an icon (for buttons, actions and menus). Without a colour it is drawn each time
// in the application palette's text colour (dimmed when disabled), so it follows the appearance.
QIcon symbolIcon(const QString &name, const QColor &colour = QColor());

// Whether the name is one of the drawn symbols.
bool hasSymbol(const QString &name);

// A symbol standing on its own, drawn in the widget's text colour when painted: like a line of
// text it follows the palette, and a secondary text colour set on it dims it too.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    SymbolView(const QString &name, int size, QWidget *parent = nullptr);
    QString symbol() const { return m_name; }
    void setSymbol(const QString &name);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
};

} // namespace fq
