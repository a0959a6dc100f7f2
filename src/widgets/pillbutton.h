#pragma once

// The small capsule-shaped button used on glass panels.

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace fq {

// A capsule button with a symbol and a title. The capsule is also its hit area; the text colour
// follows the surroundings.
class PillButton : public QAbstractButton
{
    Q_OBJECT
public:
    // symbol: the name of one of the application's drawn symbols, shown before the title (none
    // when empty).
    PillButton(const QString &title, const QString &symbol, bool prominent, std::function<void()> action,
               QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    bool isProminent() const { return m_prominent; }
    void setProminent(bool prominent);
    bool isHovering() const { return m_hovering; }
    // "Lime" for the main action of a panel, the text colour otherwise; stronger while hovered.
    QColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);
    QSize labelSize() const;

    QString m_symbol;
    bool m_prominent;
    bool m_hovering = false;
};

} // namespace fq
