// One instance per window class, reached through an accessor that creates it
// on first reference.
//
// A window class W derives from WindowInstance<W>. `W::instance()` returns the
// one live window and creates it when there is none: the constructor builds
// the frame and the controls, then the open handler runs. From the moment the
// constructor starts until the window has closed, every reference (the open
// handler and whatever it calls included) gets that same instance. Once the
// window has closed it is gone: the next reference creates a new one.
// A close asked for while the window is already closing does nothing more.
#pragma once

#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace ui {

template <class W>
class WindowInstance {
public:
    // The live window, created (frame, controls, open handler) when none exists.
    static W& instance()
    {
        if (!current_) {
            W* w = new W;  // registers itself in the base constructor
            w->setAttribute(Qt::WA_DeleteOnClose);
            if (open_handler())
                open_handler()(*w);
        }
        return *static_cast<W*>(current_);
    }

    // The live window, or null; never creates one.
    static W* existing() { return current_ ? static_cast<W*>(current_) : nullptr; }

    // What runs once per instance right after its controls exist.
    static std::function<void(W&)>& open_handler()
    {
        static std::function<void(W&)> handler;
        return handler;
    }
    // What runs when the window closes, before it is gone.
    static std::function<void(W&)>& close_handler()
    {
        static std::function<void(W&)> handler;
        return handler;
    }

    bool isClosing() const { return closing_; }

protected:
    // The base is registered as itself: while it is being built or torn
    // down the object is not yet (or no longer) a W.
    WindowInstance() { current_ = this; }
    ~WindowInstance()
    {
        if (current_ == this)
            current_ = nullptr;
    }

    // Call from W::closeEvent. Runs the close handler once; a close asked
    // for from inside it is ignored. Afterwards the window is no longer the
    // live instance, so the next reference creates a new one.
    void handleClose(QCloseEvent* event)
    {
        if (closing_) {
            event->ignore();
            return;
        }
        closing_ = true;
        if (close_handler())
            close_handler()(*static_cast<W*>(this));
        event->accept();
        if (current_ == this)
            current_ = nullptr;
    }

private:
    static inline WindowInstance* current_ = nullptr;
    bool closing_ = false;
};

}  // namespace ui
