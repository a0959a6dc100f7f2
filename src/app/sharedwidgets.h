#pragma once

// The small building blocks that give the application its look, and one shared editing
// behaviour:
//  - GlassPanel: the translucent dark panel behind map overlays, cards and the place search;
//  - PillButton: the small capsule-shaped button used on those panels;
//  - InlineRenameText: the name label of a library row that turns into a text field on the
//    rename command and hands the new name to its owner.
// They know nothing of the library and hold no application state beyond their own fields.

#include "library/librarymodel.h"

#include <QAbstractButton>
#include <QColor>
#include <QGraphicsEffect>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace fq {

// The application's named colours.
namespace AppColors {
// "Lime", the accent: the window's tint, glass-panel highlights, capsule buttons, selected
// waypoints, find-result markers, the trip line and the measure line. Bright enough to read on
// the dark glass panels and on map tiles.
QColor lime();
// `colour` with its alpha replaced by `opacity` (0 … 1).
QColor withOpacity(QColor colour, double opacity);
} // namespace AppColors

// The drawing rules of a glass panel, separate from painting so they can be checked as values.
struct GlassPanelLook
{
    QColor materialFill; // the frosted layer (a dark translucent stand-in for the system material)
    QColor dimFill;      // black at 0.35 over it
    QColor border;       // 1 pt inside the shape
    QColor glow;         // a halo of radius 12 around the shape (transparent when not focused)
    QColor shadow;       // black at 0.35, radius 24, 8 pt downwards
    double glowRadius = 12;
    double shadowRadius = 24;
    QPointF shadowOffset{0, 8};

    static GlassPanelLook forFocus(bool focused);
};

// Paints the glow and the drop shadow of a glass panel outside its bounds (a widget cannot paint
// beyond itself), so the shadow changes neither the panel's layout nor where it takes clicks.
class GlassShadowEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit GlassShadowEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}
    void setShape(qreal cornerRadius, bool focused);
    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    QImage blurredShape(QSize size, double radius, const QColor &colour);

    qreal m_cornerRadius = 12;
    bool m_focused = false;
    QHash<QString, QImage> m_cache;
};

// A widget holding its own layout on a translucent rounded rectangle. Children are drawn in the
// dark scheme (light text) whatever the application's palette.
class GlassPanel : public QWidget
{
    Q_OBJECT
public:
    explicit GlassPanel(qreal cornerRadius = 12, QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    // Highlighted: a "Lime" border and glow. The owner decides when.
    bool isFocused() const { return m_focused; }
    void setFocused(bool focused);
    GlassPanelLook look() const { return GlassPanelLook::forFocus(m_focused); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_cornerRadius;
    bool m_focused = false;
    GlassShadowEffect *m_shadow;
};

// A capsule button with a symbol and a title. The capsule is also its hit area; the text colour
// follows the surroundings.
class PillButton : public QAbstractButton
{
    Q_OBJECT
public:
    // symbol: an icon-theme name shown before the title (nothing when the theme has none).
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

// A library row's name that turns into a text field when the rename command names its item.
// Return and losing the focus commit; Escape cancels. A commit hands the trimmed text to `commit`
// only when it is not empty and differs from the current name.
class InlineRenameText : public QWidget
{
    Q_OBJECT
public:
    InlineRenameText(ObjectId id, const QString &name, std::function<void(const QString &)> commit,
                     QWidget *parent = nullptr);

    ObjectId id() const { return m_id; }
    QString name() const { return m_name; }
    // The owner shows the item's current name (after a rename, or when it changed elsewhere).
    void setName(const QString &name);
    bool isRenaming() const { return m_isRenaming; }
    QString text() const;

    // What the rename command does for this item: shows the field with the current name.
    void beginRename();
    QLineEdit *field() const { return m_field; }
    QLabel *label() const { return m_label; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitRename();
    void cancelRename();
    void setRenaming(bool renaming);

    ObjectId m_id;
    QString m_name;
    std::function<void(const QString &)> m_commit;
    bool m_isRenaming = false;
    QStackedLayout *m_stack;
    QLabel *m_label;
    QLineEdit *m_field;
};

} // namespace fq
