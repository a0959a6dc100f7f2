#pragma once

// The sign that something the user started is still under way: a small arc turning in place,
// where a symbol would otherwise stand. It turns only while shown; without a colour it takes the
// widget's text colour, so it follows the palette like a line of text.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace fq {

class BusySpinner : public QWidget
{
    Q_OBJECT
public:
    explicit BusySpinner(int size, QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    int m_angle = 0;
    QColor m_color;
    QTimer m_turn;
};

} // namespace fq
