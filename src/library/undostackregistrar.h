#pragma once

// Header only: it needs Qt Gui's undo stack, which the library itself does not link. The main
// window (and the tests) include it.

#include "library/undoregistrar.h"

#include <QUndoCommand>
#include <QUndoStack>

namespace fq {

namespace UndoHistory {

inline constexpr char trimPending[] = "fqTrimRedoPending";
inline constexpr char trimWatched[] = "fqTrimRedoWatched";

// Pushed only to cut the redo part off a stack, and undone (and so dropped) at once.
class TrimPlaceholder final : public QUndoCommand
{
public:
    void undo() override { setObsolete(true); }
};

// Drops the steps above the stack's index (those Redo would bring back), keeping the rest.
inline void forgetRedo(QUndoStack *stack)
{
    if (!stack || stack->index() >= stack->count())
        return;
    // A push drops every step above the index; the placeholder then leaves with its undo.
    stack->push(new TrimPlaceholder);
    stack->undo();
}

// Called by a step that cannot be redone, from its undo(): the step leaves the stack (the stack
// drops an obsolete step once its undo returns), and so do the steps that were undone before it.
// Redoing those would replay edits on a past that is gone (a rename of the route whose "New
// Route" was just taken back, a move of a point that was never added), so once a one-way step is
// undone Redo offers nothing.
inline void undoneForGood(QUndoCommand &step, QUndoStack *stack)
{
    step.setObsolete(true);
    if (!stack)
        return;
    stack->setProperty(trimPending, true);
    if (stack->property(trimWatched).toBool())
        return;
    stack->setProperty(trimWatched, true);
    // The stack says its new index after it has taken the step out: the redo part is cut then.
    QObject::connect(stack, &QUndoStack::indexChanged, stack, [stack] {
        if (!stack->property(trimPending).toBool())
            return;
        stack->setProperty(trimPending, false);
        forgetRedo(stack);
    });
}

} // namespace UndoHistory

class UndoClosureCommand final : public QUndoCommand
{
public:
    // `stack`: the stack the step is pushed on (so that a step without redo can take the redo
    // part with it when undone); may be null.
    UndoClosureCommand(const QString &name, std::function<void()> undo, std::function<void()> redo,
                       QUndoStack *stack = nullptr)
        : QUndoCommand(name), m_undo(std::move(undo)), m_redo(std::move(redo)), m_stack(stack),
          m_serial(nextSerial())
    {
    }

    // Names this step among every step of the process; never 0.
    quint64 serial() const { return m_serial; }

    void undo() override
    {
        m_undo();
        if (!m_redo)
            UndoHistory::undoneForGood(*this, m_stack);
    }

    void redo() override
    {
        // The edit was made before the step was pushed; the stack's first redo call is only the push.
        if (m_pushed && m_redo)
            m_redo();
        m_pushed = true;
    }

private:
    static quint64 nextSerial()
    {
        static quint64 last = 0;
        return ++last;
    }

    std::function<void()> m_undo;
    std::function<void()> m_redo;
    QUndoStack *m_stack;
    quint64 m_serial;
    bool m_pushed = false;
};

class UndoStackRegistrar final : public UndoRegistrar
{
public:
    explicit UndoStackRegistrar(QUndoStack *stack) : m_stack(stack) {}

    void registerUndo(const QString &actionName, std::function<void()> undo,
                      std::function<void()> redo = {}) override
    {
        auto *step = new UndoClosureCommand(actionName, std::move(undo), std::move(redo), m_stack);
        m_lastStep = step->serial();
        m_stack->push(step);
    }

    void forgetRedo() override { UndoHistory::forgetRedo(m_stack); }

    quint64 lastRecordedStep() const override { return m_lastStep; }

    bool withdrawStep(quint64 step) override
    {
        // Known by its serial, not its address: a newer step may sit where a deleted one was.
        const int count = m_stack->count();
        if (step == 0 || count == 0 || m_stack->index() != count)
            return false;
        const auto *newest = dynamic_cast<const UndoClosureCommand *>(m_stack->command(count - 1));
        if (!newest || newest->serial() != step)
            return false;
        m_stack->undo();
        // A step without redo has left with its undo; one with redo would wait to be redone.
        UndoHistory::forgetRedo(m_stack);
        return true;
    }

private:
    QUndoStack *m_stack;
    quint64 m_lastStep = 0;
};

} // namespace fq
