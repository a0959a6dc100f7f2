#pragma once

// What every panel of the inspector reads from its window: the window's state, the main model
// context and the window's undo steps (absent in a window without an undo stack).

namespace fq {

class AppState;
class ModelContext;
class UndoRegistrar;

struct InspectorEnvironment
{
    AppState *state = nullptr;
    ModelContext *context = nullptr;
    UndoRegistrar *undo = nullptr;
};

} // namespace fq
