#pragma once

// A line edit for a title that may be longer than its column: while it is not being edited and
// its text does not fit, it shows the text's start with an ellipsis, as a label would, instead of
// an arbitrary stretch of it cut off at the edge. Editing shows and scrolls the whole text.

#include <QLineEdit>

namespace fq {

class ElidingLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    // What the field shows while it is not being edited.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool isEditing() const;
    QRect textRect() const;
};

} // namespace fq
