#pragma once

// The card look of the inspector's panels, the statistic tile, and the empty state of a column.

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace fq {

// A rounded card (radius 8) filled with "Paper" under a 0.5 pt "Rule" border drawn inside its
// edge, with 12 pt of room around what it holds. Put content in contentLayout() (or set a layout
// of your own: the card keeps the 12 pt margins only on its own layout).
class CardFrame : public QWidget
{
    Q_OBJECT
public:
    static constexpr int padding = 12;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal borderWidth = 0.5;

    explicit CardFrame(QWidget *parent = nullptr);
    QVBoxLayout *contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

// One statistic tile: a caption label over a bold value and its unit. The value "—" stands for a
// missing statistic: it is drawn in "Muted" and its unit is hidden; an empty unit shows nothing.
class StatCard : public CardFrame
{
    Q_OBJECT
public:
    static inline const QString missingValue = QStringLiteral("\u2014");

    StatCard(const QString &label, const QString &value, const QString &unit, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    void setValue(const QString &value, const QString &unit);

    QString label() const;
    QString value() const;
    QString unit() const;
    // Whether the unit is on show (a unit given and a value present).
    bool showsUnit() const;
    QLabel *valueLabel() const { return m_value; }
    QLabel *unitLabel() const { return m_unit; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QLabel *m_label;
    QLabel *m_value;
    QLabel *m_unit;
    QString m_unitText;
};

// What a column shows when it has nothing to show: a large quiet symbol, a title and a line of
// explanation, centred.
class EmptyStateView : public QWidget
{
    Q_OBJECT
public:
    EmptyStateView(const QString &symbol, const QString &title, const QString &description,
                   QWidget *parent = nullptr);
    QString title() const;
    QString description() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QString m_symbol;
    QLabel *m_image;
    QLabel *m_title;
    QLabel *m_description;
};

} // namespace fq
