#pragma once

// Header only: it needs Qt Gui's undo stack, which the library itself does not link. The main
// window (and the tests) include it.

#include "library/undoregistrar.h"

#include <QUndoCommand>
#include <QUndoStack>

namespace fq {

class UndoClosureCommand final : public QUndoCommand
{
public:
    UndoClosureCommand(const QString &name, std::function<void()> undo, std::function<void()> redo)
        : QUndoCommand(name), m_undo(std::move(undo)), m_redo(std::move(redo))
    {
    }

    void undo() override
    {
        m_undo();
        if (!m_redo)
            setObsolete(true);
    }

    void redo() override
    {
        // The edit was made before the step was pushed; the stack's first redo call is only the push.
        if (m_pushed && m_redo)
            m_redo();
        m_pushed = true;
    }

private:
    std::function<void()> m_undo;
    std::function<void()> m_redo;
    bool m_pushed = false;
};

class UndoStackRegistrar final : public UndoRegistrar
{
public:
    explicit UndoStackRegistrar(QUndoStack *stack) : m_stack(stack) {}

    void registerUndo(const QString &actionName, std::function<void()> undo,
                      std::function<void()> redo = {}) override
    {
        m_stack->push(new UndoClosureCommand(actionName, std::move(undo), std::move(redo)));
    }

private:
    QUndoStack *m_stack;
};

} // namespace fq
