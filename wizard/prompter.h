// How the program speaks to the person at the screen: messages, the
// confirmations, the beep and the browser. One interface for the flow and
// the application shell alike.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace wizard {

// The erase and Exit confirmations: a caution icon, a message, an
// explanation, the action button's caption and which button is the default.
struct Confirmation {
    QString message;
    QString explanation;
    QString action_caption;
    bool action_is_default = false;
};

// What the program asks of the person at the screen. Every call returns at
// once; the answer comes later through the callback, from the event loop, so
// no handler runs a nested event loop. Tests put in a recorder that answers
// by itself.
class Prompter {
public:
    virtual ~Prompter() = default;
    // A simple modal message; `dismissed` runs once it has been closed.
    virtual void message(const QString& text, std::function<void()> dismissed = {}) = 0;
    // A modal confirmation; `answered(true)` for the action button.
    virtual void confirm(const Confirmation& dialog, std::function<void(bool)> answered) = 0;
    virtual void beep() = 0;
    // Hands a web address to the default browser; false when no browser
    // could be started for it.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The real one: message boxes modal to the wizard window (or to the whole
// application while there is none) and the desktop's browser. A box keeps
// the keyboard while it is up: when a window that it blocks is given the
// keyboard (a window manager does that when it is clicked), the box takes
// it back, so that Return and Escape keep answering the box. Of boxes up at
// once, the last one opened has the keyboard; answering it hands the
// keyboard to the one beneath.
std::unique_ptr<Prompter> makeWidgetPrompter();

}  // namespace wizard
